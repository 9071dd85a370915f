#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later

#
# Keeps one opening in every source file (C++, C, CMake, Python, shell): the
# SPDX licence line first (after a script's #! line), then the short note of
# what the file holds; in a header the note follows the include guard.
#
#   tools/house/file-openings.py [REPO]           rewrite the files that differ
#   tools/house/file-openings.py --check [REPO]   list them; exit status 1 if any
#
# The rewrite is mechanical and changes only the opening: a note written
# before the SPDX line is moved after it (in a header, after the include
# guard), text unchanged; a file without an SPDX line gets one. A file with
# no note at all is listed, not invented: its note is written by hand. Running
# it twice changes nothing, so it can be run again after merging branches.

import os
import re
import sys

LICENCE = "SPDX-License-Identifier: LGPL-2.1-or-later"
DIRS = ["src", "include", "cli", "tests", "fuzz", "bench", "python", "tools", "examples",
        "charsetdetect", "cmake"]
TOP_FILES = ["CMakeLists.txt"]
# Data, not sources: messages, fuzz inputs and their notes.
SKIP_DIRS = ["tests/data", "tests/differential/fixtures", "fuzz/seeds", "fuzz/corpus-regressions",
             "fuzz/open-findings"]
# Copies of the peers' benchmark harness (../shared/peers), kept as they came
# so that they can be compared with it; they carry no licence line of ours.
KEEP_AS_THEY_ARE = ["bench/format_table.py", "bench/gmime/bench_common.h", "bench/gmime/gmime_bench.c"]


def syntax(path):
    """The comment mark of a source file, or None for a file that is no source."""
    name = os.path.basename(path)
    if name.endswith((".h", ".cpp")):
        return "//"
    if name.endswith(".c"):
        return "/*"
    if name.endswith((".py", ".pyi", ".sh", ".cmake")) or name == "CMakeLists.txt":
        return "#"
    return None


def source_files(repo):
    for name in TOP_FILES:
        if os.path.isfile(os.path.join(repo, name)):
            yield name
    for d in DIRS:
        for root, dirs, files in os.walk(os.path.join(repo, d)):
            rel = os.path.relpath(root, repo)
            dirs[:] = sorted(x for x in dirs
                             if os.path.join(rel, x) not in SKIP_DIRS
                             and not x.startswith((".", "build", "__pycache__", "venv", "dist"))
                             and not x.endswith(".egg-info"))
            for f in sorted(files):
                path = os.path.relpath(os.path.join(root, f), repo)
                if syntax(path) and path not in KEEP_AS_THEY_ARE:
                    yield path


def licence_line(mark):
    return "/* %s */" % LICENCE if mark == "/*" else "%s %s" % (mark, LICENCE)


def is_licence(line):
    """A comment line that holds the licence (not code that names it)."""
    s = line.strip()
    return LICENCE in s and s.startswith(("//", "#", "/*", "*")) and '"' not in s


def is_comment(line, mark):
    s = line.strip()
    if mark == "/*":
        return s.startswith(("/*", "*"))
    return s == mark or s.startswith(mark + " ") or (mark == "#" and s.startswith("#") and not s.startswith("#!"))


def has_text(line, mark):
    """A comment line that says something (not an empty '#', '//' or ' *')."""
    return is_comment(line, mark) and line.strip().strip("/*#").strip() != ""


def opening_end(lines, at):
    """The end of the first comment block from at (a /* block ends at its */)."""
    mark_c = lines[at].lstrip().startswith("/*")
    i = at
    if mark_c:
        while i < len(lines) and "*/" not in lines[i]:
            i += 1
        return i + 1
    while i < len(lines) and lines[i].strip() and not lines[i].lstrip().startswith("#!"):
        if not (lines[i].lstrip().startswith("//") or lines[i].lstrip().startswith("#")):
            break
        if lines[i].lstrip().startswith(("#ifndef", "#define", "#include", "#if", "#pragma")):
            break
        i += 1
    return i


def guard_at(lines, at):
    """The length of an include guard ('#ifndef G', '#define G') at line at, or 0."""
    if at + 1 < len(lines):
        m = re.match(r"#ifndef\s+(\w+)\s*$", lines[at])
        if m and re.match(r"#define\s+%s\s*$" % m.group(1), lines[at + 1]):
            return 2
    return 0


def skip_blank(lines, at, mark):
    while at < len(lines) and (not lines[at].strip() or (is_comment(lines[at], mark) and not has_text(lines[at], mark)
                                                         and mark != "/*")):
        at += 1
    return at


def problem(path, lines):
    """What is wrong with the file's opening, or None."""
    mark = syntax(path)
    at = 1 if lines and lines[0].startswith("#!") else 0
    if at >= len(lines) or lines[at] != licence_line(mark):
        if any(is_licence(l) for l in lines[:60]):
            return "the SPDX line is not its first line"
        return "no SPDX line"
    if sum(1 for l in lines[:60] if is_licence(l)) > 1:
        return "a second SPDX line"
    at = skip_blank(lines, at + 1, mark)
    if path.endswith(".h"):
        if at < len(lines) and has_text(lines[at], mark):
            return "the note is before the include guard"
        g = guard_at(lines, at)
        if not g:
            return "no include guard after the SPDX line"
        at = skip_blank(lines, at + g, mark)
    if at < len(lines) and has_text(lines[at], mark):
        return None
    if path.endswith((".py", ".pyi")) and at < len(lines) and re.match(r'[rbu]?("""|\'\'\')', lines[at]):
        return None
    return "no note after the SPDX line" + (" and the include guard" if path.endswith(".h") else "")


def rewrite(path, lines):
    """The lines with the opening put right, or None where nothing mechanical fits."""
    mark = syntax(path)
    head = lines[:1] if lines and lines[0].startswith("#!") else []
    at = len(head)
    spdx = [i for i, l in enumerate(lines[:60]) if is_licence(l)]
    note = []
    rest_at = at
    if spdx and spdx[0] != at:
        s = spdx[0]
        start = at
        while start < len(lines) and not lines[start].strip():
            start += 1
        end = opening_end(lines, start)
        if not (start < s < end):
            return None   # the licence line stands elsewhere: by hand
        block = lines[start:end]
        k = s - start
        if mark == "/*":
            # ' * SPDX... */' ends the block: the line before it ends the note.
            if not block[k].rstrip().endswith("*/") or k == 0:
                return None
            note = block[:k]
            note[-1] = note[-1].rstrip() + " */"
        else:
            note = block[:k] + block[k + 1:]
        while note and is_comment(note[-1], mark) and not has_text(note[-1], mark) and mark != "/*":
            note.pop()
        while note and is_comment(note[0], mark) and not has_text(note[0], mark) and mark != "/*":
            note.pop(0)
        rest_at = end
    elif spdx:
        rest_at = spdx[0] + 1
        if lines[spdx[0]] != licence_line(mark):
            return None
    rest = lines[rest_at:]
    out = head + [licence_line(mark), ""]
    r = 0
    while r < len(rest) and not rest[r].strip():
        r += 1
    # A second licence line in the opening says nothing the first does not.
    dup = [i for i in range(min(r + 60, len(rest))) if rest[i] == licence_line(mark)]
    for i in reversed(dup):
        del rest[i]
        if i < len(rest) and not rest[i].strip() and (i == 0 or not rest[i - 1].strip()):
            del rest[i]
    if path.endswith(".h"):
        while r < len(rest) and (not rest[r].strip() or (is_comment(rest[r], mark) and not has_text(rest[r], mark))):
            r += 1
        if not note and r < len(rest) and has_text(rest[r], mark):
            # The note between the SPDX line and the guard goes after the guard.
            e = opening_end(rest, r)
            note = rest[r:e]
            r = e
            while r < len(rest) and not rest[r].strip():
                r += 1
        g = guard_at(rest, r)
        if g:
            out += rest[r:r + g] + [""]
            r += g
            while r < len(rest) and not rest[r].strip():
                r += 1
    if note:
        out += note + [""]
    out += rest[r:]
    return out


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    if any(a.startswith("-") for a in args) or len(args) > 1:
        sys.exit("usage: file-openings.py [--check] [REPO]")
    repo = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    listed = []
    changed = 0
    for path in source_files(repo):
        full = os.path.join(repo, path)
        with open(full, encoding="utf-8", newline="") as f:
            text = f.read()
        lines = text.split("\n")
        why = problem(path, lines)
        if why is None:
            continue
        if not check:
            new = rewrite(path, lines)
            if new is not None and new != lines:
                with open(full, "w", encoding="utf-8", newline="") as f:
                    f.write("\n".join(new))
                changed += 1
                why = problem(path, new)
                if why is None:
                    continue
        listed.append("%s: %s" % (path, why))
    for line in listed:
        print(line)
    if not check:
        print("file-openings: %d files rewritten, %d to be put right by hand" % (changed, len(listed)),
              file=sys.stderr)
    return 1 if listed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
