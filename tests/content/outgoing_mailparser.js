// Parses one MIME message with mailparser and prints what a recipient's program reads of it as JSON.
// Usage: node outgoing_mailparser.js MESSAGE_FILE
'use strict';
const path = require('path');
const fs = require('fs');
const { simpleParser } = require(path.join(__dirname, '..', 'peers', 'node_modules', 'mailparser'));

function addresses(field) {
    if (!field) return [];
    const lists = Array.isArray(field) ? field : [field];
    return lists.flatMap((list) => list.value.map((a) => ({ name: a.name, address: a.address })));
}

simpleParser(fs.readFileSync(process.argv[2]), { skipTextToHtml: true, skipHtmlToText: true }).then((mail) => {
    process.stdout.write(JSON.stringify({
        subject: mail.subject === undefined ? null : mail.subject,
        from: addresses(mail.from),
        to: addresses(mail.to),
        cc: addresses(mail.cc),
        bcc: addresses(mail.bcc),
        messageId: mail.messageId || null,
        inReplyTo: mail.inReplyTo || null,
        references: mail.references === undefined ? [] : [].concat(mail.references),
        text: mail.text === undefined ? null : mail.text,
        html: mail.html === false || mail.html === undefined ? null : mail.html,
        attachments: mail.attachments.map((a) => ({
            filename: a.filename || null,
            contentType: a.contentType,
            base64: a.content.toString('base64'),
        })),
    }));
}).catch((error) => {
    process.stderr.write(String(error) + '\n');
    process.exit(1);
});
