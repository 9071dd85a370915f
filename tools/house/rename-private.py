#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# One idiom for two things the sources spell two ways:
#  1. The private record of a class Foo is FooPrivate. A record named FooData
#     (a class FooData that Foo reaches through d_func(), d_ptr or a
#     QSharedDataPointer) is renamed everywhere; where Foo declares
#     "FooData *d_func();" by hand and defines it as a static_cast of d_ptr,
#     the pair becomes Q_DECLARE_PRIVATE(Foo), as in every other header
#     class.
#  2. The virtual parse() of the header classes takes
#     (const char *&scursor, const char *const send, bool isCRLF), the
#     spelling of the cursor functions of the header grammar. Declarations
#     and definitions spelled (cursor, end, crlf) are rewritten, and so are
#     the uses of the three parameters inside each rewritten definition.
#
#   tools/house/rename-private.py [--dry-run] [REPO]
#
# Only private names change: public classes and functions keep theirs. It
# stops without writing when a new name is taken already. Running it again
# finds nothing to do.

import os
import re
import sys

DIRS = ["src", "include", "cli", "tests", "fuzz", "bench", "examples"]
SUFFIXES = (".h", ".cpp")


def fail(message):
    sys.exit("rename-private: " + message)


def sources(repo):
    for d in DIRS:
        top = os.path.join(repo, d)
        for root, dirs, files in os.walk(top):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(SUFFIXES):
                    yield os.path.join(root, f)


def code_mask(text):
    """A copy of text with comments and literals blanked (same length), so
    that searches find code only."""
    out = list(text)
    i = 0
    n = len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif text[i] in "\"'" and not (text[i] == "'" and i > 0 and text[i - 1].isalnum()):
            q = text[i]
            j = i + 1
            while j < n and text[j] != q and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            for k in range(i + 1, min(j, n)):
                out[k] = " "
            i = j + 1
        else:
            i += 1
    return "".join(out)


def private_records(files):
    """The names FooData that are the private record of a class Foo."""
    defined = set()
    classes = set()
    for text in files.values():
        code = code_mask(text)
        for m in re.finditer(r"\b(?:class|struct)\s+(?:QUORVEL_EXPORT\s+)?(\w+)\s*(?:final\s*)?[:{\n]", code):
            classes.add(m.group(1))
            if m.group(1).endswith("Data"):
                defined.add(m.group(1))
    found = []
    for name in sorted(defined):
        owner = name[: -len("Data")]
        if owner not in classes:
            continue
        used_as_record = False
        for text in files.values():
            code = code_mask(text)
            if re.search(r"\b%s\s*\*\s*(?:%s::)?d_func\b" % (name, owner), code) \
                    or re.search(r"\b(?:std::unique_ptr|QSharedDataPointer|QExplicitlySharedDataPointer)<%s>" % name, code):
                used_as_record = True
                break
        if used_as_record:
            found.append((name, owner))
    return found


DECL = re.compile(
    r"\bparse\(\s*const\s+char\s*\*\s*&\s*cursor\s*,\s*const\s+char\s*\*\s*(?:const\s+)?end\s*,\s*bool(\s+crlf)?(\s*=\s*false)?\s*\)")


def body_span(code, start):
    """The span of the brace block that opens at or after start, or None when
    a ';' comes first (a declaration)."""
    i = start
    n = len(code)
    while i < n and code[i] not in "{;":
        i += 1
    if i >= n or code[i] == ";":
        return None
    depth = 0
    for j in range(i, n):
        if code[j] == "{":
            depth += 1
        elif code[j] == "}":
            depth -= 1
            if depth == 0:
                return (i, j + 1)
    fail("unbalanced braces after a parse() definition")


RENAMES = {"cursor": "scursor", "end": "send", "crlf": "isCRLF"}


def rename_in_body(text, code, span, named_crlf, path):
    a, b = span
    body_code = code[a:b]
    for new in RENAMES.values():
        if re.search(r"(?<![\w.>:])%s\b" % new, body_code):
            fail("%s: a parse() body uses %r already; rename by hand" % (path, new))
    out = []
    last = a
    for m in re.finditer(r"(?<![\w.:])(?<!->)\b(cursor|end|crlf)\b", body_code):
        if m.group(1) == "crlf" and not named_crlf:
            continue
        s = a + m.start()
        out.append(text[last:s])
        out.append(RENAMES[m.group(1)])
        last = a + m.end()
    out.append(text[last:b])
    return "".join(out)


def rewrite_parse(text, path):
    """Rewrites the parse() signatures of one file and the bodies after them."""
    count = 0
    while True:
        code = code_mask(text)
        m = DECL.search(code)
        if not m:
            return text, count
        named = m.group(1) is not None
        default = m.group(2) or ""
        sig = "parse(const char *&scursor, const char *const send, bool%s%s)" % (" isCRLF" if named else "", default)
        span = body_span(code, m.end())
        new = text[: m.start()] + sig
        rest = text[m.end():]
        if span is not None:
            a, b = span
            rest_code = code[m.end():]
            body = rename_in_body(rest, rest_code, (a - m.end(), b - m.end()), named, path)
            rest = rest[: a - m.end()] + body + rest[b - m.end():]
        else:
            # The documentation just above a declaration names the parameters.
            head = new.rfind("\n", 0, m.start())
            block_start = head
            lines = new[:head].split("\n")
            k = len(lines)
            while k > 0 and lines[k - 1].lstrip().startswith("///"):
                k -= 1
            if k < len(lines):
                doc = "\n".join(lines[k:])
                doc2 = re.sub(r"\bfrom cursor to end\b", "from scursor to send", doc)
                doc2 = re.sub(r"\bcrlf\b", "isCRLF", doc2)
                if doc2 != doc:
                    before = "\n".join(lines[:k])
                    new = before + ("\n" if k else "") + doc2 + new[block_start:]
        text = new + rest
        count += 1


def main():
    args = sys.argv[1:]
    dry = "--dry-run" in args
    args = [a for a in args if a != "--dry-run"]
    repo = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    files = {p: open(p, encoding="utf-8").read() for p in sources(repo)}
    original = dict(files)

    records = private_records(files)
    taken = set()
    for text in files.values():
        taken.update(re.findall(r"\b\w+Private\b", code_mask(text)))
    for name, owner in records:
        new = owner + "Private"
        if new in taken:
            fail("%s cannot become %s: that name is in use already" % (name, new))
        print("rename-private: private record %s -> %s" % (name, new))
        for p, text in files.items():
            files[p] = re.sub(r"\b%s\b" % name, new, text)

        # A hand-written pair of d_func() becomes Q_DECLARE_PRIVATE.
        decl = re.compile(r"^([ \t]*)%s \*d_func\(\);\n[ \t]*const %s \*d_func\(\) const;\n" % (new, new), re.M)
        defs = re.compile(
            r"^%(n)s \*%(o)s::d_func\(\)\n\{\n[ \t]*return static_cast<%(n)s \*>\(d_ptr\.get\(\)\);\n\}\n\n"
            r"const %(n)s \*%(o)s::d_func\(\) const\n\{\n[ \t]*return static_cast<const %(n)s \*>\(d_ptr\.get\(\)\);\n\}\n\n"
            % {"n": new, "o": owner}, re.M)
        decl_files = [p for p, t in files.items() if decl.search(t)]
        def_files = [p for p, t in files.items() if defs.search(t)]
        if decl_files and def_files:
            for p in decl_files:
                files[p] = decl.sub(lambda m: "%sQ_DECLARE_PRIVATE(%s)\n" % (m.group(1), owner), files[p])
            for p in def_files:
                files[p] = defs.sub("", files[p])
            print("rename-private: %s::d_func() pair -> Q_DECLARE_PRIVATE(%s)" % (owner, owner))
        elif decl_files or def_files:
            fail("%s: d_func() is declared or defined in an unknown form; change it by hand" % owner)

    for p in files:
        text, n = rewrite_parse(files[p], os.path.relpath(p, repo))
        if n:
            files[p] = text
            print("rename-private: %s: %d parse() signature(s) -> (scursor, send, isCRLF)"
                  % (os.path.relpath(p, repo), n))

    left = [os.path.relpath(p, repo) for p, t in files.items()
            if re.search(r"\bparse\(\s*const\s+char\s*\*\s*&\s*cursor\b", code_mask(t))]
    if left:
        fail("parse() spelled with 'cursor' in a form this script does not know: %s" % ", ".join(left))

    changed = [p for p in files if files[p] != original[p]]
    for p in changed:
        print("rename-private: %s %s" % ("would change" if dry else "changed", os.path.relpath(p, repo)))
        if not dry:
            with open(p, "w", encoding="utf-8") as fh:
                fh.write(files[p])
    if not changed:
        print("rename-private: nothing to do")


if __name__ == "__main__":
    main()
