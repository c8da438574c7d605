"""A scripted SMTP submission server on 127.0.0.1 for the transport tests, on aiosmtpd.

Run with Debian's /usr/bin/python3. Security: --tls none, starttls or implicit. Sign-in: AUTH PLAIN and
LOGIN with --user/--password, XOAUTH2 with --user/--token. Each accepted message is written to --out as
N.eml (the content as received, dot-stuffing undone) and N.json (envelope, sign-in, EHLO name, TLS, and the
header fields decoded by Python's own mail parser). The recipient, or the sender, picks a failure:

  MAIL FROM blocked@...          553 at MAIL FROM
  RCPT TO refuse-550@...         550 at RCPT TO
  RCPT TO busy-451@...           451 at RCPT TO
  RCPT TO drop-upload@...        354 at DATA, then the connection is reset before the content arrives
  RCPT TO drop-after-dot@...     content read to the final dot, then the connection is reset
  RCPT TO reject-data-554@...    554 after the content
  RCPT TO defer-data-452@...     452 after the content
  RCPT TO slow-final@...         the answer after the content comes only after 30 seconds

"ready" is written to --out/ready once the port listens.
"""

import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import signal
import socket
import ssl
import struct

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

SIZE_LIMIT = 10 * 1024 * 1024


def reset(transport):
    """Closes the connection with a TCP reset, so the client's next write or read fails at once."""
    sock = transport.get_extra_info("socket")
    if sock is not None:
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
    transport.abort()


def has_recipient(envelope, local_part):
    return any(r.lower().startswith(local_part + "@") for r in envelope.rcpt_tos)


class Recorder:
    def __init__(self, options):
        self.options = options
        self.count = 0

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        if login == self.options.user and password == self.options.password:
            return AuthResult(success=True, auth_data={"mechanism": mechanism, "login": login})
        return AuthResult(success=False, handled=False)

    # Gmail's way: a bad token gets a 334 with the reason, the client's empty line then a 535.
    async def auth_XOAUTH2(self, server, args):
        if len(args) == 2:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except Exception:
                await server.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        else:
            blob = await server.challenge_auth("", encode_to_b64=False)
            if not isinstance(blob, bytes):
                return AuthResult(success=False, handled=True)
        fields = dict(
            part.split("=", 1) for part in blob.decode("utf-8", "replace").split("\x01") if "=" in part
        )
        user = fields.get("user", "")
        token = fields.get("auth", "")
        if user == self.options.user and token == "Bearer " + (self.options.token or ""):
            return AuthResult(success=True, auth_data={"mechanism": "XOAUTH2", "login": user})
        reason = json.dumps({"status": "401", "schemes": "bearer", "scope": "https://mail.google.com/"})
        answer = await server.challenge_auth(reason.encode(), encode_to_b64=True)
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=True)
        return AuthResult(success=False, handled=False, message="535 5.7.8 Username and Password not accepted")

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if address.lower().startswith("blocked@"):
            return "553 5.7.1 Sender address not allowed"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local = address.lower().split("@", 1)[0]
        if local == "refuse-550":
            return "550 5.1.1 Mailbox unavailable"
        if local == "busy-451":
            return "451 4.7.1 Try again later"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if has_recipient(envelope, "drop-after-dot"):
            reset(server.transport)
            await asyncio.Event().wait()
        if has_recipient(envelope, "reject-data-554"):
            return "554 5.7.1 Message refused as spam"
        if has_recipient(envelope, "defer-data-452"):
            return "452 4.3.1 Insufficient system storage"
        if has_recipient(envelope, "slow-final"):
            await asyncio.sleep(30)
        self.save(server, session, envelope)
        return "250 2.0.0 Queued"

    def save(self, server, session, envelope):
        self.count += 1
        content = envelope.original_content
        parsed = email.message_from_bytes(content, policy=email.policy.default)
        body = parsed.get_body(("plain",))
        from_header = parsed["from"]
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "auth": session.auth_data,
            "ehlo": session.host_name,
            "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
            "subject": str(parsed["subject"]) if parsed["subject"] is not None else None,
            "from_name": from_header.addresses[0].display_name if from_header is not None else None,
            "header_names": [name.lower() for name in parsed.keys()],
            "text": body.get_content() if body is not None else None,
            "attachments": [part.get_filename() for part in parsed.iter_attachments()],
        }
        base = os.path.join(self.options.out, str(self.count))
        with open(base + ".eml", "wb") as out:
            out.write(content)
        with open(base + ".json.part", "w", encoding="utf-8") as out:
            json.dump(record, out)
        os.rename(base + ".json.part", base + ".json")


class ScriptedSMTP(SMTP):
    async def smtp_DATA(self, arg):
        if self.envelope is not None and has_recipient(self.envelope, "drop-upload"):
            await self.push("354 End data with <CR><LF>.<CR><LF>")
            reset(self.transport)
            return
        await super().smtp_DATA(arg)


def tls_context(options):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(options.cert, options.key)
    return context


async def main(options):
    recorder = Recorder(options)
    context = tls_context(options) if options.tls != "none" else None
    mechanisms = set(options.mechanisms.split(","))
    excluded = [m for m in ("PLAIN", "LOGIN", "XOAUTH2") if m not in mechanisms]

    def factory():
        return ScriptedSMTP(
            recorder,
            hostname="peer.test",
            data_size_limit=SIZE_LIMIT,
            tls_context=context if options.tls == "starttls" else None,
            require_starttls=options.tls == "starttls",
            auth_required=True,
            auth_require_tls=options.tls == "starttls",
            authenticator=recorder.authenticate,
            auth_exclude_mechanism=excluded,
        )

    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        factory, "127.0.0.1", options.port, ssl=context if options.tls == "implicit" else None
    )
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    with open(os.path.join(options.out, "ready"), "w") as ready:
        ready.write("ready\n")
    await stop.wait()
    server.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--out", required=True)
    parser.add_argument("--user", default="alice")
    parser.add_argument("--password", default="secret-pw")
    parser.add_argument("--token", default="good-token")
    parser.add_argument("--mechanisms", default="PLAIN,LOGIN,XOAUTH2")
    asyncio.run(main(parser.parse_args()))
