// Drives `tolvex-mail --mcp` through the reference client of the agent protocol, as an outside agent
// would: node mcp_sdk_client.mjs PEERS_DIR PROGRAM DATA_DIR RUNTIME_DIR SETTINGS_FILE
// Exits 0 when every check holds; prints the first failed check otherwise.
import assert from 'node:assert/strict';
import { writeFileSync, renameSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [peers, program, dataDir, runtimeDir, settingsFile] = process.argv.slice(2);
const require = createRequire(path.join(peers, 'package.json'));
const sdk = (name) => import(require.resolve(`@modelcontextprotocol/sdk/${name}`));
const { Client } = await sdk('client/index.js');
const { StdioClientTransport, getDefaultEnvironment } = await sdk('client/stdio.js');
const { McpError } = await sdk('types.js');
const Ajv = require('ajv');

const serverParameters = {
    command: program,
    args: ['--mcp'],
    env: { ...getDefaultEnvironment(), TOLVEX_DATA_DIR: dataDir, TOLVEX_LOG_LEVEL: 'trace', XDG_RUNTIME_DIR: runtimeDir },
    stderr: 'pipe',
};
assert.equal(serverParameters.env.DBUS_SESSION_BUS_ADDRESS, undefined);

function setSetting(key, value) {
    const settings = JSON.parse(readFileSync(settingsFile, 'utf8'));
    settings[key] = value;
    writeFileSync(settingsFile + '.new', JSON.stringify(settings));
    renameSync(settingsFile + '.new', settingsFile);
}

const client = new Client({ name: 'sdk-check', version: '1.0.0' });
await client.connect(new StdioClientTransport(serverParameters));

const info = client.getServerVersion();
assert.equal(info.name, 'tolvex-mail');
assert.equal(info.title, 'Tolvex Mail');
assert.match(client.getInstructions(), /^Tolvex Mail gives access to the user's own email, stored on this computer\./);
assert.deepEqual(await client.ping(), {});

const { tools } = await client.listTools();
assert.deepEqual(tools.map((tool) => tool.name), ['list_accounts', 'list_mail', 'search_mail', 'read_message',
    'archive', 'trash', 'set_flag', 'mark_read', 'create_draft']);
const ajv = new Ajv({ strict: false });
for (const tool of tools) {
    assert.equal(tool.annotations.readOnlyHint, tool.annotations.idempotentHint, tool.name);
    assert.equal(tool.annotations.destructiveHint, false);
    assert.equal(tool.annotations.openWorldHint, false);
    const validate = ajv.compile(tool.inputSchema);
    assert.equal(validate({ unexpected: 1 }), false, `${tool.name} refuses extra properties`);
}
assert.equal(ajv.compile(tools[4].inputSchema)({ ids: [1, 2] }), true);
assert.equal(ajv.compile(tools[4].inputSchema)({ ids: ['1'] }), false);

const text = (result) => result.content[0].text;
const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, 'text');
    return result;
};
const jsonAfterNotice = (result) => JSON.parse(text(result).slice(text(result).indexOf('\n') + 1).split('\nNo matches')[0]);

const accounts = JSON.parse(text(await call('list_accounts', {})));
assert.deepEqual(accounts.accounts.map((account) => account.email), ['ann@example.org']);
assert.equal(accounts.syncing, false);

const listed = jsonAfterNotice(await call('list_mail', {}));
assert.deepEqual(listed.messages.map((message) => message.subject), ['Budget', 'Lunch']);
const [budget, lunch] = listed.messages;

const found = jsonAfterNotice(await call('search_mail', { query: 'lunch' }));
assert.deepEqual(found.messages.map((message) => message.id), [lunch.id]);

const read = await call('read_message', { id: budget.id });
assert.equal(read.isError, false);
assert.match(text(read), /Subject: Budget\n/);
assert.match(text(read), /Can you check the numbers\?$/);

const archived = await call('archive', { ids: [lunch.id] });
assert.equal(archived.isError, false);
assert.equal(text(archived), 'Archived 1 message. Queued. Tolvex Mail is not running, so it reaches the mail server the next time the app is open.');

const drafted = await call('create_draft', { body: 'Looks good.', reply_to_id: budget.id });
assert.equal(drafted.isError, false, text(drafted));
assert.equal(text(drafted), 'Draft saved in Tolvex Mail (ann@example.org) under Drafts on this computer: "Re: Budget" to Carol <carol@example.com>. It has not been sent; the user reviews and sends it.');

await assert.rejects(client.callTool({ name: 'nope', arguments: {} }),
    (error) => error instanceof McpError && error.code === -32602);

setSetting('agentsAllowRead', false);
const refused = await call('list_mail', {});
assert.equal(refused.isError, true);
assert.equal(text(refused), 'Agent access is turned off in Tolvex Mail. The user can turn it on in Settings > Agents.');
await client.close();

// Raw lines of the current protocol, without the SDK's handshake.
const raw = new StdioClientTransport(serverParameters);
const answers = new Map();
raw.onmessage = (message) => answers.set(message.id, message);
await raw.start();
await raw.send({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: { _meta: { 'io.modelcontextprotocol/protocolVersion': '2025-11-25' } } });
await raw.send({ jsonrpc: '2.0', id: 2, method: 'server/discover' });
for (let waited = 0; answers.size < 2 && waited < 600; ++waited)
    await new Promise((resolve) => setTimeout(resolve, 50));
assert.deepEqual(answers.get(1).error, { code: -32022, message: 'Unsupported protocol version',
    data: { supported: ['2026-07-28'], requested: '2025-11-25' } });
const discovered = answers.get(2).result;
assert.deepEqual(discovered.supportedVersions, ['2026-07-28']);
assert.equal(discovered.resultType, 'complete');
assert.equal(discovered._meta['io.modelcontextprotocol/serverInfo'].name, 'tolvex-mail');
await raw.close();
console.log('ok');
