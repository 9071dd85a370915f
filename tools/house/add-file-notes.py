#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Gives every source file its opening: the SPDX licence line first, and a
# short note of what the file holds ("This file contains ...").
#
#   tools/house/add-file-notes.py [--dry-run] [REPO]
#
# A file keeps a note it has (a comment before its first declaration, after
# the include guard of a header); one without gets the note that
# tools/house/file-notes.txt holds for its path, after the include guard in a
# header and at the top elsewhere. The SPDX line is added where it is
# missing. Files that have neither a note nor an entry are listed at the end
# and make the exit status 2: their notes are still to be written (into
# file-notes.txt, then run again). Running it again changes nothing.

import os
import re
import sys

SPDX = "SPDX-License-Identifier: LGPL-2.1-or-later"
DIRS = ["src", "cli", "tests", "fuzz", "bench", "examples", "python/src", "include"]
SKIP = ["tests/data"]
SUFFIXES = (".h", ".cpp", ".c", ".py")


def fail(message):
    sys.exit("add-file-notes: " + message)


def read_notes(path):
    notes = {}
    current = None
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if line.startswith("#"):
            continue
        if not line.strip():
            current = None
            continue
        if current is None:
            current = line.strip()
            if current in notes:
                fail("%s:%d: a second entry for %s" % (path, number, current))
            notes[current] = []
            continue
        notes[current].append(line.rstrip())
    for name, lines in notes.items():
        if not lines:
            fail("%s: the entry for %s has no note" % (path, name))
        if not lines[0].startswith("This file contains"):
            fail("%s: the note of %s does not start with 'This file contains'" % (path, name))
    return notes


def source_files(repo):
    for d in DIRS:
        top = os.path.join(repo, d)
        for root, dirs, files in os.walk(top):
            rel = os.path.relpath(root, repo)
            dirs[:] = sorted(x for x in dirs if os.path.join(rel, x) not in SKIP)
            for f in sorted(files):
                if f.endswith(SUFFIXES):
                    yield os.path.relpath(os.path.join(root, f), repo)


def comment_mark(path):
    return "#" if path.endswith(".py") else "//"


def has_spdx(lines):
    return any("SPDX-License-Identifier" in l for l in lines[:10])


def note_state(lines, path):
    """Whether the file opens with a note: a comment before its first
    include (a comment after the includes is about what follows it)."""
    mark = comment_mark(path)
    for l in lines:
        s = l.strip()
        if not s or "SPDX-License-Identifier" in s or s.startswith("#!"):
            continue
        if mark == "//":
            if s.startswith(("#ifndef", "#define", "#pragma")):
                continue
            return s.startswith("//") or s.startswith("/*")
        return s.startswith("#") or s.startswith('"""') or s.startswith("'''")
    return False


def guard_end(lines):
    """The index after '#define GUARD' of an include guard at the top, or None."""
    for i, l in enumerate(lines):
        s = l.strip()
        if not s or "SPDX-License-Identifier" in s:
            continue
        m = re.match(r"#ifndef\s+(\w+)$", s)
        if m and i + 1 < len(lines) and re.match(r"#define\s+%s\s*$" % m.group(1), lines[i + 1].strip()):
            return i + 2
        return None
    return None


def add_opening(text, path, note):
    mark = comment_mark(path)
    lines = text.split("\n")
    changes = []
    if note is not None:
        block = [mark + (" " + l if l else "") for l in note]
        at = guard_end(lines) if path.endswith(".h") else None
        if at is None:
            at = 0
            if lines and lines[0].startswith("#!"):
                at = 1
            while at < len(lines) and "SPDX-License-Identifier" in lines[at]:
                at += 1
            while at < len(lines) and not lines[at].strip():
                at += 1
            insert = block + [""]
        else:
            insert = [""] + block
            if at < len(lines) and lines[at].strip():
                insert.append("")
        lines[at:at] = insert
        changes.append("note")
    if not has_spdx(lines):
        at = 1 if lines and lines[0].startswith("#!") else 0
        insert = [mark + " " + SPDX]
        if at < len(lines) and lines[at].strip():
            insert.append("")
        lines[at:at] = insert
        changes.append("SPDX line")
    return "\n".join(lines), changes


def main():
    args = sys.argv[1:]
    dry = "--dry-run" in args
    args = [a for a in args if a != "--dry-run"]
    repo = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    notes = read_notes(os.path.join(repo, "tools", "house", "file-notes.txt"))
    unwritten = []
    used = set()
    changed = 0
    for path in source_files(repo):
        full = os.path.join(repo, path)
        text = open(full, encoding="utf-8").read()
        lines = text.split("\n")
        note = None
        if not note_state(lines, path):
            note = notes.get(path)
            if note is None:
                unwritten.append(path)
            else:
                used.add(path)
        new, changes = add_opening(text, path, note)
        if changes:
            changed += 1
            print("add-file-notes: %s: %s %s" % (path, "would add" if dry else "added", " and ".join(changes)))
            if not dry:
                with open(full, "w", encoding="utf-8") as fh:
                    fh.write(new)
    for path in sorted(set(notes) - used):
        if not os.path.exists(os.path.join(repo, path)):
            print("add-file-notes: note for %s, which is not there (renamed or removed?)" % path)
    print("add-file-notes: %d file(s) %s" % (changed, "to change" if dry else "changed"))
    if unwritten:
        print("add-file-notes: these files have no note and no entry in tools/house/file-notes.txt:")
        for p in unwritten:
            print("  " + p)
        sys.exit(2)


if __name__ == "__main__":
    main()
