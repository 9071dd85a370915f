#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later

# Makes the seed inputs of every fuzz target from whole messages: the shared
# corpus and the test fixtures. A message over the input limit (64 KB by
# default) is split at its mbox "From " lines and trimmed; the header
# target gets each field (and the message targets each MIME part of a big
# message), the grammar target each field value behind the
# byte that picks the function that reads it, the codecs target each Base64
# and quoted-printable body, and the writing target each message and each
# Subject as setter text.
#
# Seeds of the message targets are kept to SEED_SIZE (4 KB): a fuzzer
# mutating big seeds runs a few hundred inputs a second, on small ones
# thousands, and the parts of a big message hold the same structures. The
# message trimmed to the seed size is kept too.
#
# usage: fuzz/make-seeds.py OUTDIR LIMIT DIR...
import hashlib
import os
import re
import sys

out, limit, dirs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
SEED_SIZE = min(limit, 4096)
targets = ["message", "headers", "grammar", "codecs", "writing"]
for t in targets:
    os.makedirs(os.path.join(out, t), exist_ok=True)
seen = set()


def put(target, data, size=None):
    data = data[: size or limit]
    if not data:
        return
    key = hashlib.sha1(target.encode() + data).hexdigest()
    if key in seen:
        return
    seen.add(key)
    with open(os.path.join(out, target, key[:16]), "wb") as f:
        f.write(data)


# The grammar target's first byte: function number (mod 20), plus 20 for CRLF.
GRAMMAR = {
    b"from": [13, 15, 18, 19], b"to": [14, 15, 19], b"cc": [15], b"reply-to": [15], b"sender": [13],
    b"return-path": [12], b"date": [16, 17], b"message-id": [6, 12], b"references": [12],
    b"in-reply-to": [12], b"subject": [1, 7], b"content-type": [3, 8, 9], b"content-disposition": [3, 8],
    b"keywords": [1], b"received": [0, 5, 10, 11],
}


def messages(data):
    if data.startswith(b"From "):
        for m in re.split(rb"\n(?=From )", data):
            yield m.split(b"\n", 1)[1] if b"\n" in m else m
    else:
        yield data


def fields(head):
    for m in re.finditer(rb"^([!-9;-~]+):(.*(?:\n[ \t].*)*)", head, re.M):
        yield m.group(1), m.group(2)


def message_seeds(msg):
    msg = msg.replace(b"\r\n", b"\n")
    put("message", msg, SEED_SIZE)
    put("writing", msg, SEED_SIZE)
    parts = re.split(rb"\n--[^\n]*\n", msg)
    for part in parts:
        head, _, body = part.partition(b"\n\n")
        # Each part of a big message is a small message of its own.
        if len(parts) > 1 and len(msg) > SEED_SIZE and head:
            put("message", part, SEED_SIZE)
            put("writing", part, SEED_SIZE)
        for name, value in fields(head):
            put("headers", name + b":" + value)
            for which in GRAMMAR.get(name.lower(), []):
                put("grammar", bytes([which]) + value.lstrip())
            if name.lower() == b"subject":
                put("writing", b"\x01" + value.strip())
                put("codecs", b"\x05\x00" + value.strip())
            if name.lower() == b"content-type" and b";" in value:
                put("grammar", bytes([8]) + value.split(b";", 1)[1])
        cte = re.search(rb"^content-transfer-encoding:\s*(\S+)", head, re.I | re.M)
        if cte and body:
            kind = cte.group(1).lower()
            if kind == b"base64":
                put("codecs", b"\x02\x00" + body[:4096])
                put("codecs", b"\x00\x00" + body[:1024])
            elif kind == b"quoted-printable":
                put("codecs", b"\x02\x03" + body[:4096])
                put("codecs", b"\x01\x00" + body[:1024])


for d in dirs:
    for root, _, files in os.walk(d):
        for name in sorted(files):
            if name.startswith(".") or name.endswith(".md"):
                continue
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
            for msg in messages(data):
                message_seeds(msg)
print(" ".join("%s:%d" % (t, len(os.listdir(os.path.join(out, t)))) for t in targets))
