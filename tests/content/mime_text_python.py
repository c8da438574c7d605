# Reads a message file with Python's email package and prints what it found as JSON: the subject, the
# first sender, the To addresses, the date, the plain body text and the attachments' file names.
import email
import email.policy
import email.utils
import json
import sys

with open(sys.argv[1], "rb") as file:
    message = email.message_from_binary_file(file, policy=email.policy.default)


def text_or_none(read):
    try:
        return read()
    except Exception:
        return None


def senders():
    header = message["from"]
    return list(header.addresses) if header is not None else []


def recipients():
    header = message["to"]
    return [address.addr_spec for address in header.addresses] if header is not None else []


def date():
    header = message["date"]
    if header is None or header.datetime is None:
        return None
    return int(header.datetime.timestamp())


def plain_text():
    body = message.get_body(preferencelist=("plain",))
    return body.get_content() if body is not None else None


first = text_or_none(lambda: senders()[0] if senders() else None)
print(json.dumps({
    "subject": text_or_none(lambda: str(message["subject"]) if message["subject"] is not None else None),
    "senderName": first.display_name if first is not None and first.display_name else None,
    "senderAddress": first.addr_spec if first is not None else None,
    "to": text_or_none(recipients),
    "date": text_or_none(date),
    "text": text_or_none(plain_text),
    "attachments": text_or_none(lambda: [part.get_filename() for part in message.iter_attachments()]),
}))
