#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Splits include/quorvel/headers.h into one public header per family of
# header classes and leaves headers.h as an umbrella that includes them all,
# so code that includes headers.h builds unchanged.
#
#   tools/house/split-headers.py [--dry-run] [REPO]
#
# Each top-level declaration of namespace Quorvel::Headers (a class with the
# comments and forward declarations before it, an enumeration, a function)
# goes to the file FAMILY names for it. A class that FAMILY does not know is
# placed by the "// @@" section marker it stands under (and whether it is
# inside namespace Generics); under an unknown marker the script stops and
# names the class. The includes of each new file are worked out from what its
# code uses. Running it again on a split tree changes nothing.

import collections
import os
import re
import sys

NOTE_SPDX = "// SPDX-License-Identifier: LGPL-2.1-or-later"

# File -> (the note at its top, the classes, enumerations and functions in it).
FILES = {
    "headerbase.h": (
        "This file contains the root of the header classes, Headers::Base, the two\n"
        "abstract kinds of field value (Generics::Unstructured and\n"
        "Generics::Structured), QUORVEL_HEADER_TYPE and createHeader(), the\n"
        "registry's way from a field name to a new header object. Every other\n"
        "header family builds on it.",
        ["Base", "Unstructured", "Structured", "createHeader"],
    ),
    "textheaders.h": (
        "This file contains the free-text fields: Generic (a field with no class of\n"
        "its own), Subject, Organization, User-Agent, Content-Description and\n"
        "Content-Location. They only name Generics::Unstructured and are kept\n"
        "apart from the structured families.",
        ["Generic", "Subject", "Organization", "UserAgent", "ContentDescription", "ContentLocation"],
    ),
    "tokenheaders.h": (
        "This file contains the word families Generics::Token, Generics::PhraseList\n"
        "and Generics::DotAtom, and the fields built directly on the latter two,\n"
        "Keywords and MIME-Version.",
        ["Token", "PhraseList", "DotAtom", "Keywords", "MIMEVersion"],
    ),
    "parametrizedheader.h": (
        "This file contains Generics::Parametrized, a value followed by an RFC 2045\n"
        "parameter list with RFC 2231 continuations, the family under\n"
        "Content-Type and Content-Disposition.",
        ["Parametrized"],
    ),
    "mimeheaders.h": (
        "This file contains the MIME fields of RFC 2045 and RFC 2183, Content-Type,\n"
        "Content-Disposition and Content-Transfer-Encoding, with the enumerations\n"
        "of transfer encodings, content categories and dispositions.",
        ["contentEncoding", "contentCategory", "contentDisposition", "ContentType", "ContentDisposition",
         "ContentTransferEncoding"],
    ),
    "addressheaders.h": (
        "This file contains the address families (Generics::Address, MailboxList,\n"
        "SingleMailbox, AddressList) and the fields of RFC 2822 section 3.6.2 and\n"
        "3.6.3 built on them: From, Sender, To, Cc, Bcc, Reply-To, Return-Path.",
        ["Address", "MailboxList", "SingleMailbox", "AddressList", "ReturnPath", "From", "Sender", "To", "Cc",
         "Bcc", "ReplyTo"],
    ),
    "identheaders.h": (
        "This file contains the identifier families (Generics::Ident, SingleIdent)\n"
        "and the fields that hold msg-ids: Message-ID, Supersedes, Content-ID,\n"
        "In-Reply-To and References.",
        ["Ident", "SingleIdent", "MessageID", "Supersedes", "ContentID", "InReplyTo", "References"],
    ),
    "dateheader.h": (
        "This file contains the Date field, an RFC 2822 date-time. It has a file of\n"
        "its own because it is the one header class that needs QDateTime.",
        ["Date"],
    ),
    "newsheaders.h": (
        "This file contains the news fields of RFC 1036 and the fields that news\n"
        "readers use: Control, Mail-Copies-To, Newsgroups, Followup-To and Lines.",
        ["Control", "MailCopiesTo", "Newsgroups", "FollowUpTo", "Lines"],
    ),
}

# (start of a "// @@" marker, inside namespace Generics) -> file, for classes
# FILES does not name. None stands for the part before the first marker.
MARKERS = [
    (None, True, "headerbase.h"),
    (None, False, "headerbase.h"),
    ("generics: structured families", True, "tokenheaders.h"),
    ("generics: address families", True, "addressheaders.h"),
    ("generics: identifier families", True, "identheaders.h"),
    ("generics: identifier families", False, "textheaders.h"),
    ("headers: token, phrase list", False, "mimeheaders.h"),
    ("headers: address headers", False, "addressheaders.h"),
    ("headers: identifier headers", False, "identheaders.h"),
    ("headers: Date, Lines, news and control headers", False, "newsheaders.h"),
]

QT_INCLUDES = ["QByteArray", "QDateTime", "QList", "QMap", "QString", "QStringList"]


def fail(message):
    sys.exit("split-headers: " + message)


def code_only(line, in_block):
    """The line without comments, string and character literals; and whether a
    /* comment is still open at its end."""
    out = []
    i = 0
    n = len(line)
    while i < n:
        if in_block:
            j = line.find("*/", i)
            if j < 0:
                return "".join(out), True
            i = j + 2
            in_block = False
            continue
        c = line[i]
        if line.startswith("//", i):
            break
        if line.startswith("/*", i):
            in_block = True
            i += 2
            continue
        if c in "\"'":
            j = i + 1
            while j < n and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out), in_block


def marker_file(marker, generics, name):
    for prefix, gen, target in MARKERS:
        if gen != generics:
            continue
        if prefix is None and marker is None:
            return target
        if prefix is not None and marker is not None and marker.startswith(prefix):
            return target
    where = "namespace Generics" if generics else "namespace Headers"
    fail("%s (in %s under marker %r) has no family: add it to FILES or the marker to MARKERS in %s"
         % (name, where, marker, os.path.relpath(__file__)))


def declared_name(code):
    m = re.match(r"\s*(?:class|struct)\s+(?:QUORVEL_EXPORT\s+)?(\w+)", code)
    if m:
        return m.group(1)
    m = re.match(r"\s*enum\s+(?:class\s+)?(\w+)", code)
    if m:
        return m.group(1)
    m = re.search(r"(\w+)\s*\(", code)
    if m:
        return m.group(1)
    return None


def parse(text):
    lines = text.split("\n")
    try:
        start = next(i for i, l in enumerate(lines) if l.strip() == "namespace Headers")
    except StopIteration:
        fail("no 'namespace Headers' in headers.h")
    if lines[start + 1].strip() != "{":
        fail("'namespace Headers' is not followed by '{' on its own line")
    try:
        stop = max(i for i, l in enumerate(lines) if l.strip() == "} // namespace Headers")
    except ValueError:
        fail("no '} // namespace Headers' in headers.h")
    qstart = next((i for i, l in enumerate(lines) if l.strip() == "namespace Quorvel"), None)
    if qstart is None or qstart > start or lines[qstart + 1].strip() != "{":
        fail("no 'namespace Quorvel {' before 'namespace Headers'")
    # The doc comment of namespace Headers stays with it.
    doc = start
    while doc > 0 and lines[doc - 1].lstrip().startswith("//"):
        doc -= 1
    prologue = lines[qstart + 2:doc]
    headers_doc = lines[doc:start]

    chunks = []  # (name, generics, marker, lines)
    pending = []
    marker = None
    generics = False
    generics_doc = []
    depth = 0
    in_block = False
    current = None
    i = start + 2
    while i < stop:
        line = lines[i]
        stripped = line.strip()
        i += 1
        if current is None:
            if stripped.startswith("// @@"):
                marker = stripped[len("// @@"):].strip()
                # Blank lines around a marker are not kept.
                while pending and not pending[-1].strip():
                    pending.pop()
                continue
            if not stripped or stripped.startswith("//") and not in_block:
                pending.append(line)
                continue
            if stripped == "namespace Generics":
                if generics or lines[i].strip() != "{":
                    fail("line %d: unexpected 'namespace Generics'" % i)
                i += 1
                generics = True
                generics_doc = [l for l in pending if l.strip()]
                pending = []
                continue
            if stripped == "} // namespace Generics":
                if not generics:
                    fail("line %d: closes namespace Generics that is not open" % i)
                generics = False
                continue
            if stripped.startswith("#"):
                fail("line %d: preprocessor line between declarations: %s" % (i, stripped))
            current = []
        current.append(line)
        code, in_block = code_only(line, in_block)
        depth += code.count("{") - code.count("}")
        if depth < 0:
            fail("line %d: unbalanced '}'" % i)
        if depth == 0 and code.rstrip().endswith(";"):
            first = "\n".join(code_only(l, False)[0] for l in current)
            name = declared_name(first)
            if name is None:
                fail("line %d: cannot tell what this declares: %s" % (i, current[0].strip()))
            forward = re.match(r"\s*class\s+\w+\s*;\s*$", first) is not None
            body = pending + current
            pending = []
            current = None
            if forward:
                # Joins the class that follows it.
                pending = body
                continue
            chunks.append((name, generics, marker, body))
    if current is not None or depth:
        fail("headers.h ends inside a declaration")
    if generics:
        fail("namespace Generics is never closed")
    if any(l.strip() for l in pending):
        fail("text after the last declaration: %s" % next(l for l in pending if l.strip()).strip())
    return prologue, headers_doc, generics_doc, chunks


def guard(name):
    return "QUORVEL_" + re.sub(r"\W", "_", name).upper()


def trim(block):
    while block and not block[0].strip():
        block = block[1:]
    while block and not block[-1].strip():
        block = block[:-1]
    return block


def main():
    args = sys.argv[1:]
    dry = "--dry-run" in args
    args = [a for a in args if a != "--dry-run"]
    repo = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    incdir = os.path.join(repo, "include", "quorvel")
    umbrella = os.path.join(incdir, "headers.h")
    text = open(umbrella, encoding="utf-8").read()

    if not re.search(r"^\s*(class\s+QUORVEL_EXPORT|enum\s+\w+)", text, re.M):
        missing = [f for f in FILES if "<quorvel/%s>" % f not in text]
        if missing:
            fail("headers.h holds no classes but does not include %s" % ", ".join(missing))
        print("split-headers: headers.h is already an umbrella; nothing to do")
        return

    for f in FILES:
        if os.path.exists(os.path.join(incdir, f)):
            fail("%s exists already while headers.h still holds classes: merge by hand" % f)

    prologue, headers_doc, generics_doc, chunks = parse(text)

    owner = {}
    for f, (_, names) in FILES.items():
        for n in names:
            owner[n] = f
    placed = {f: [] for f in FILES}
    seen = set()
    for name, generics, marker, body in chunks:
        if name in seen:
            fail("%s is declared twice" % name)
        seen.add(name)
        target = owner.get(name)
        if target is None:
            target = marker_file(marker, generics, name)
            print("split-headers: %s is not in the table; placed by its marker in %s" % (name, target))
        placed[target].append((name, generics, body))
    for n in owner:
        if n not in seen:
            print("split-headers: %s (table) is not in headers.h any more" % n)

    # Which file declares each name, for the includes.
    defined = {name: f for f, items in placed.items() for name, _, _ in items}
    defined["Content"] = "headerbase.h"
    code_of = {}
    for f, items in placed.items():
        code = []
        in_block = False
        for _, _, body in items:
            for l in body:
                c, in_block = code_only(l, in_block)
                code.append(c)
        if f == "headerbase.h":
            code += [code_only(l, False)[0] for l in prologue]
        code_of[f] = "\n".join(code)
    deps = {}
    for f, code in code_of.items():
        uses = set()
        for m in re.finditer(r"(?<![\w:])(?:(?:Headers|Generics)::)*(\w+)", code):
            other = defined.get(m.group(1))
            if other and other != f:
                uses.add(other)
        if f != "headerbase.h":
            uses.add("headerbase.h")
        deps[f] = uses

    # The files must form no cycle: include guards would hide one half.
    order = []
    state = {}

    def visit(f, path):
        if state.get(f) == 1:
            fail("the families include each other: %s" % " -> ".join(path + [f]))
        if state.get(f) == 2:
            return
        state[f] = 1
        for d in sorted(deps[f]):
            visit(d, path + [f])
        state[f] = 2
        order.append(f)

    for f in FILES:
        visit(f, [])

    outputs = {}
    for f, (note, _) in FILES.items():
        items = placed[f]
        if not items:
            print("split-headers: %s would be empty; not written" % f)
            continue
        code = code_of[f]
        out = [NOTE_SPDX, "", "#ifndef " + guard(f), "#define " + guard(f), ""]
        out += ["// " + l if l else "//" for l in note.split("\n")]
        out.append("")
        out.append("#include <quorvel/quorvel_export.h>")
        for d in [d for d in order if d in deps[f]]:
            out.append("#include <quorvel/%s>" % d)
        if re.search(r"\bTypes::", code):
            out.append("#include <quorvel/types.h>")
        qt = [q for q in QT_INCLUDES if re.search(r"\b%s\b" % q, code)]
        if qt:
            out.append("")
            out += ["#include <%s>" % q for q in qt]
        std = []
        if re.search(r"\bsize_t\b", code):
            std.append("cstddef")
        if re.search(r"\bstd::(unique_ptr|shared_ptr)\b", code):
            std.append("memory")
        if std:
            out.append("")
            out += ["#include <%s>" % s for s in std]
        out += ["", "namespace Quorvel", "{"]
        if f == "headerbase.h":
            out += trim(prologue)
            out.append("")
        if f == "headerbase.h":
            out += headers_doc
        out += ["namespace Headers", "{"]
        # The original order, with namespace Generics opened around each run
        # of its classes: a family's generics come before the fields on them.
        open_generics = False
        doc_done = False
        for _, g, b in items:
            if g and not open_generics:
                out.append("")
                if f == "headerbase.h" and not doc_done:
                    out += generics_doc
                    doc_done = True
                out += ["namespace Generics", "{"]
                open_generics = True
            elif not g and open_generics:
                out += ["", "} // namespace Generics"]
                open_generics = False
            out.append("")
            out += trim(b)
        if open_generics:
            out += ["", "} // namespace Generics"]
        out += ["", "} // namespace Headers", "} // namespace Quorvel", "", "#endif", ""]
        outputs[f] = "\n".join(out)

    # Nothing of the old file may be lost but its guard, its top comment, the
    # markers and the includes (which the umbrella keeps).
    kept = collections.Counter(l.strip() for c in outputs.values() for l in c.split("\n") if l.strip())
    lost = []
    all_lines = text.split("\n")
    first_include = next((i for i, l in enumerate(all_lines) if l.startswith("#include")), 0)
    for l in all_lines[first_include:]:
        s = l.strip()
        if not s or s.startswith("// @@") or s.startswith("#include") or s == "#endif":
            continue
        if kept[s]:
            kept[s] -= 1
        else:
            lost.append(s)
    if lost:
        fail("the split would lose these lines of headers.h:\n  " + "\n  ".join(lost))

    # The umbrella keeps its own includes, so code that relied on them still
    # finds QDateTime, QMap and the rest through it.
    lines = text.split("\n")
    includes = [l for l in lines if l.startswith("#include")]
    umb = [NOTE_SPDX, "", "#ifndef QUORVEL_HEADERS_H", "#define QUORVEL_HEADERS_H", "",
           "// This file contains no declarations of its own: it includes every header",
           "// family (one public header each), so that code written against the one",
           "// header of all header classes builds unchanged.", ""]
    umb += ["#include <quorvel/%s>" % f for f in order if f in outputs]
    umb.append("")
    umb += [l for l in includes if l not in umb]
    umb += ["", "#endif", ""]
    outputs["headers.h"] = "\n".join(umb)

    for f, content in outputs.items():
        path = os.path.join(incdir, f)
        if dry:
            print("split-headers: would write include/quorvel/%s (%d lines)" % (f, content.count("\n")))
            continue
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(content)
        print("split-headers: wrote include/quorvel/%s (%d lines)" % (f, content.count("\n")))


if __name__ == "__main__":
    main()
