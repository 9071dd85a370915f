#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Lists the includes in src/ that run up the layers of the library, and
# fails (exit status 1) when there is one.
#
#   tools/check-layers.py [REPO]
#
# LAYERS below is the layering, bottom first: a file may include what lies in
# its own layer or a lower one. A file belongs to the layer of the longest
# prefix of its path that LAYERS names; a public header to the layer of the
# subsystem that implements it. Only direct includes are looked at (a public
# header that includes another is not followed), and only the ones that
# resolve to a file of the tree: Qt's and the system's are left alone.

import os
import re
import sys

H = "include/quorvel/"

LAYERS = [
    # Byte search, shared slices, logging, translation, unique tokens:
    # helpers that know nothing of mail.
    ("base", ["src/util/bytesearch_p.h", "src/util/sharedbytes", "src/util/logging", "src/util/translation",
              "src/util/uniquetoken_p.h", H + "quorvel_export.h"]),
    # The diagnostic codes, the record of a running parse and the call that
    # reports into it.
    ("diagnostics", ["src/diagnostics/", H + "diagnostics.h"]),
    # The codec services (namespace Varnel), charset decoders and the choice
    # of charset, the library's default charset.
    ("codecs", ["src/codecs/"]),
    # Header word encoding and the charset cache, transfer-encoding choice,
    # boundaries and line ends.
    ("encoding utilities", ["src/util/", H + "utils.h"]),
    # The header grammar and the address values it reads (each needs the
    # other).
    ("grammar", ["src/parsing/", "src/types/", H + "headerparsing.h", H + "types.h"]),
    ("headers", ["src/headers/", H + "headers.h", H + "headerbase.h", H + "textheaders.h", H + "tokenheaders.h",
                 H + "parametrizedheader.h", H + "mimeheaders.h", H + "addressheaders.h", H + "identheaders.h",
                 H + "dateheader.h", H + "newsheaders.h"]),
    # The multipart splitter and the uuencode and yEnc scanners: bytes in,
    # bytes out.
    ("scanners", ["src/scanners/"]),
    # The tree: nodes, parsing, decoding, output, editing, classification.
    ("content", ["src/content/", H + "content.h"]),
    ("walker", ["src/walker/", H + "walker.h"]),
    # Built on the tree and the public API.
    ("applications", ["src/json/", H + "json.h", "src/builder/", H + "builder.h", "src/mailbox/", H + "mailboxes.h",
                      "src/mdn/", H + "mdn.h", "src/dates/", H + "dateformatter.h"]),
    # The optional libraries, on the core.
    ("optional libraries", ["src/crypto/", H + "crypto.h", H + "crypto_export.h", "src/dkim/", H + "dkim.h",
                            H + "authenticationresults.h", H + "quorvel_dkim_export.h"]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(path):
    best, rank = "", None
    for index, (_, prefixes) in enumerate(LAYERS):
        for prefix in prefixes:
            if path.startswith(prefix) and len(prefix) > len(best):
                best, rank = prefix, index
    return rank


def resolve(top, source, kind, name):
    candidates = []
    if kind == '"':
        candidates.append(os.path.join(os.path.dirname(source), name))
    candidates += [os.path.join("src", name), os.path.join("include", name)]
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(top, candidate)):
            return candidate
    return None


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = []
    unplaced = []
    for root, _, files in os.walk(os.path.join(top, "src")):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            source = os.path.relpath(os.path.join(root, name), top)
            own = layer_of(source)
            if own is None:
                unplaced.append(source)
                continue
            with open(os.path.join(top, source), encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = resolve(top, source, match.group(1), match.group(2))
                    if target is None:
                        continue
                    theirs = layer_of(target)
                    if theirs is None:
                        unplaced.append(target)
                    elif theirs > own:
                        found.append((source, number, "%s (%s includes %s)"
                                      % (match.group(2), LAYERS[own][0], LAYERS[theirs][0])))
    for source, number, what in sorted(found):
        print("%s:%d: %s" % (source, number, what))
    for path in sorted(set(unplaced)):
        print("%s: in no layer (add it to LAYERS in tools/check-layers.py)" % path)
    print("check-layers: %d include(s) against the layering" % len(found))
    return 1 if found or unplaced else 0


if __name__ == "__main__":
    sys.exit(main())
