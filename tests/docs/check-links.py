#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Checks that the front page and the pages of docs/ lead where they say:
# every relative link of README.md and docs/*.md names a file that is there
# (and, with #anchor, a heading of that page), and every path of the
# README's layout table exists, each header it names in its folder.
#
#   tests/docs/check-links.py [REPO]

import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def prose(text):
    """The text without fenced code blocks and inline code."""
    out = []
    fenced = False
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            out.append("")
            continue
        out.append("" if fenced else re.sub(r"`[^`]*`", "", line))
    return out


def anchors(path):
    """The anchors of a page's headings, as the usual Markdown renderers make them."""
    found = set()
    counts = {}
    for line in prose(open(path, encoding="utf-8").read()):
        m = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        slug = re.sub(r"[^\w\- ]", "", m.group(1).lower()).replace(" ", "-")
        n = counts.get(slug, 0)
        counts[slug] = n + 1
        found.add(slug if n == 0 else "%s-%d" % (slug, n))
    return found


def check_links(repo, page, problems):
    text = open(os.path.join(repo, page), encoding="utf-8").read()
    for number, line in enumerate(prose(text), 1):
        for m in LINK.finditer(line):
            target = m.group(1)
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue   # a URL, mailto: and the like
            path, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(repo, os.path.dirname(page), path)) if path \
                else os.path.join(repo, page)
            if not os.path.exists(full):
                problems.append("%s:%d: %s: no such file" % (page, number, target))
            elif anchor and full.endswith(".md") and anchor not in anchors(full):
                problems.append("%s:%d: %s: no such heading" % (page, number, target))


def check_layout(repo, problems):
    lines = open(os.path.join(repo, "README.md"), encoding="utf-8").read().split("\n")
    try:
        start = lines.index("## Layout")
    except ValueError:
        problems.append("README.md: no layout table")
        return
    rows = 0
    for number, line in enumerate(lines[start + 1:], start + 2):
        if line.startswith("## "):
            break
        if not line.startswith("| `"):
            continue
        rows += 1
        cells = line.strip("|").split("|", 1)
        dirs = re.findall(r"`([^`]+)`", cells[0])
        for d in dirs:
            if not os.path.exists(os.path.join(repo, d)):
                problems.append("README.md:%d: layout: %s is not there" % (number, d))
        for word in re.findall(r"`([^`]+)`", cells[1] if len(cells) > 1 else ""):
            if "<" in word or " " in word:
                continue   # a pattern such as tests/<subsystem>/tst_*.cpp
            if "/" in word:
                if not any(os.path.exists(os.path.join(repo, base, word)) for base in [""] + dirs):
                    problems.append("README.md:%d: layout: %s is not there" % (number, word))
            elif re.search(r"\.(h|cpp|py|md)$", word):
                if not any(os.path.exists(os.path.join(repo, d, word)) for d in dirs):
                    problems.append("README.md:%d: layout: %s is not in %s" % (number, word, ", ".join(dirs)))
    if rows == 0:
        problems.append("README.md: the layout table has no rows")


def main(argv):
    repo = argv[0] if argv else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    pages = ["README.md"] + sorted(os.path.join("docs", f) for f in os.listdir(os.path.join(repo, "docs"))
                                   if f.endswith(".md"))
    problems = []
    for page in pages:
        check_links(repo, page, problems)
    check_layout(repo, problems)
    for p in problems:
        print(p)
    print("check-links: %d pages, %d problems" % (len(pages), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
