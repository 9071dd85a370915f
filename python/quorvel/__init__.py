# SPDX-License-Identifier: LGPL-2.1-or-later
"""Fast MIME message parsing with the Quorvel library.

    import quorvel
    message = quorvel.parse(open("mail.eml", "rb").read())
    print(message.subject, message.from_, message.date)
    for part in message.walk():
        print(part.content_type, part.filename, len(part.decoded()))

    for message in quorvel.read_mbox("inbox.mbox"):
        print(message.offset, message.subject, message.to_dict()["message"]["mimeType"])

Fields are edited as in Python's email (message[name] = value appends,
del message[name] deletes them all, replace_header() changes the first in
place), parts are taken out with remove_part(), and as_bytes() writes the
result.

Parsing, writing and decoding (but for small bodies) release the GIL, so
threads parse at once; parse_many() parses a batch of messages with one
release, for threads that work through many small ones. The Dask helpers for archives too large for one
machine are in quorvel.dask (Dask is optional and imported only there).
"""

from ._quorvel import Message, Part, list_maildir, parse, parse_many, read_maildir, read_mbox
from ._version import __version__

__all__ = ["Message", "Part", "list_maildir", "parse", "parse_many", "read_maildir", "read_mbox"]

# Signed and encrypted mail, when the module was built with GpgME.
try:
    from ._quorvel import CryptoError, Signature
except ImportError:
    pass
else:
    __all__ += ["CryptoError", "Signature"]
