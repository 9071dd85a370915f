# SPDX-License-Identifier: LGPL-2.1-or-later

# This file contains the Python side of the differential test: the summary
# of tests/differential/README.md for each message file, as the standard
# `email` package reads it with policy=default. It serves as a reference
# here only.

import datetime
import email.utils
import hashlib
import sys
from email import policy
from email.parser import BytesParser


def escaped(text):
    # Raw 8-bit header bytes come back as surrogate escapes; writing them
    # back with surrogateescape gives the message's own bytes.
    data = text.encode("utf-8", "surrogateescape")
    return (data.replace(b"\\", b"\\\\").replace(b"\t", b"\\t")
            .replace(b"\n", b"\\n").replace(b"\r", b"\\r"))


def value(text):
    return b"-" if text is None else b"=" + escaped(str(text))


def guarded(read):
    # A header the package cannot read at all counts as missing.
    try:
        return read()
    except Exception:
        return None


def addresses(message, name):
    header = guarded(lambda: message[name])
    found = guarded(lambda: header.addresses) if header is not None else None
    return [value(a.addr_spec) for a in (found or ())]


def date_of(message):
    moment = guarded(lambda: message["date"].datetime)
    if moment is None:
        return b"-"
    if moment.tzinfo is None:
        # "-0000" (RFC 5322 3.3: no zone information) gives a naive time
        # that is UTC.
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return b"=%d" % int(moment.timestamp())


def decoder_name(part):
    header = guarded(lambda: part["content-transfer-encoding"])
    cte = (guarded(lambda: header.cte) or "") if header is not None else ""
    cte = cte.strip().lower()
    if cte in ("base64", "quoted-printable"):
        return cte.encode()
    if cte in ("x-uuencode", "uuencode", "uue", "x-uue"):
        return b"uuencode"
    return b"identity"


def charset_of(part):
    charset = guarded(lambda: part.get_param("charset"))
    if isinstance(charset, tuple):
        charset = email.utils.collapse_rfc2231_value(charset)
    return charset


def node_lines(root):
    # Depth first, in order, with an explicit stack; the payload of a
    # message/rfc822 part is a list holding the encapsulated message.
    stack = [(root, b"root")]
    while stack:
        part, address = stack.pop()
        disposition = guarded(part.get_content_disposition)
        fields = [b"node", address, escaped(guarded(part.get_content_type) or ""),
                  value(charset_of(part)),
                  escaped(disposition) if disposition else b"-",
                  value(guarded(part.get_filename))]
        if part.is_multipart():
            fields.append(b"container")
            children = part.get_payload()
            for i in range(len(children), 0, -1):
                number = b"%d" % i
                stack.append((children[i - 1],
                              number if address == b"root" else address + b"." + number))
        else:
            body = guarded(lambda: part.get_payload(decode=True)) or b""
            fields += [b"leaf", decoder_name(part), b"%d" % len(body),
                       hashlib.sha256(body).hexdigest().encode()]
        yield b"\t".join(fields)


def summary(path):
    with open(path, "rb") as f:
        message = BytesParser(policy=policy.default).parsebytes(f.read())
    subject = guarded(lambda: message["subject"])
    lines = [b"message\t" + escaped(path),
             b"subject\t" + value(subject),
             b"\t".join([b"from"] + addresses(message, "from")),
             b"\t".join([b"to"] + addresses(message, "to")),
             b"\t".join([b"cc"] + addresses(message, "cc")),
             b"message-id\t" + value(guarded(lambda: message["message-id"])),
             b"date\t" + date_of(message)]
    lines += node_lines(message)
    lines.append(b"end")
    return b"\n".join(lines) + b"\n"


def main():
    if len(sys.argv) < 2:
        sys.stderr.write("usage: python_summary.py FILE...\n")
        return 2
    out = sys.stdout.buffer
    for path in sys.argv[1:]:
        out.write(summary(path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
