# SPDX-License-Identifier: LGPL-2.1-or-later

# This file contains the driver of the differential test: it gathers the
# messages (the shared corpus and the fixtures beside this file), has Quorvel,
# GMime and Python's email summarise each one, brings the summaries to the
# canonical form of README.md and compares them field by field. A field where
# Quorvel differs from both peers while they agree is a Quorvel-alone
# disagreement; each must have an entry in the list of known disagreements
# (known-disagreements.txt), or the test fails.

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

SKIP = 77  # CTest's SKIP_RETURN_CODE for this test

# The causes an entry may name. "pending: item N" is a reading fault that
# item N of the fidelity work mends (the entry goes once it is merged);
# "choice: ..." is a deliberate, documented reading; "open" is a difference
# that no item explains yet, to be looked at.
CHOICES = {
    "no-boundary": "a multipart with no usable boundary is read as text",
    "empty-parts": "empty parts between adjacent delimiters are kept",
    "uuencode-parts": "uuencoded files in a text body are turned into parts",
    "cte-blank": "a transfer-encoding token is cut at a blank",
    "bare-identifier": "a Message-ID without angle brackets is no identifier",
    "recovered": "what both peers lose of a broken message is read",
    "windows-1252": "ISO-8859-1 or US-ASCII text holding bytes 0x80 to 0x9F is read as windows-1252",
}
CAUSE = re.compile(r"^(pending: item (10|[1-9])|choice: (%s)|open)$" % "|".join(CHOICES))

FIELDS = ("subject", "from", "to", "cc", "message-id", "date", "tree", "charset", "encoding", "disposition", "filename", "body")
NODE_FIELDS = FIELDS[FIELDS.index("charset"):]
PEERS = ("quorvel", "gmime", "python")


def unescape(field):
    out = bytearray()
    i = 0
    while i < len(field):
        c = field[i]
        if c == 0x5C and i + 1 < len(field):
            out += {ord("t"): b"\t", ord("n"): b"\n", ord("r"): b"\r"}.get(field[i + 1], bytes([field[i + 1]]))
            i += 2
        else:
            out.append(c)
            i += 1
    return bytes(out)


def text(field):
    """A value field ("=..." or "-") as text; None when the peer gave none."""
    if field == b"-":
        return None
    return unescape(field[1:]).decode("utf-8", "surrogateescape")


def shown(value):
    """A canonical value as one printable line."""
    out = []
    for ch in value:
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:
            out.append("\\x%02X" % (code - 0xDC00))  # a byte that is not UTF-8
        elif code < 0x20 or code == 0x7F or 0x80 <= code < 0xA0 or ch == "\\":
            out.append("\\x%02X" % code)
        else:
            out.append(ch)
    return "".join(out)


def words(value):
    """Runs of blanks (folding, tabs) as one space, none at the ends."""
    return " ".join(value.split()) if value else ""


# The canonical form (README.md): each field a string that is equal for two
# peers exactly when they read the message the same way.
def canonical(record):
    fields = {
        "subject": shown(words(text(record["subject"][0]) if record["subject"] else None)) or "-",
        "date": record["date"][0].decode()[1:] if record["date"] and record["date"][0] != b"-" else "-",
    }
    # The identifier without its angle brackets and the blanks around it.
    identifier = text(record["message-id"][0]) if record["message-id"] else None
    fields["message-id"] = shown(words(identifier).strip("<>").strip()) or "-"
    for name in ("from", "to", "cc"):
        specs = [shown(words(text(v))) for v in record[name]]
        fields[name] = ", ".join(s for s in specs if s) or "-"
    nodes = collections.OrderedDict()
    for node in record["nodes"]:
        address, mime_type, charset, disposition, filename, kind = node[:6]
        media_type = mime_type.decode("utf-8", "surrogateescape").strip().lower() or "text/plain"
        charset = (words(text(charset)).strip("\"'").lower() if text(charset) else "") or "-"
        if charset == "-" and media_type.startswith("text/"):
            charset = "us-ascii"  # RFC 2045 5.2: the default of a text type
        entry = {
            "type": media_type,
            "charset": charset,
            "disposition": disposition.decode().lower() if disposition.lower() in (b"inline", b"attachment")
                           else "-",
            "filename": shown((text(filename) or "").strip()) or "-",
        }
        if kind == b"leaf":
            entry["encoding"] = node[6].decode()
            entry["body"] = "%s bytes, sha256 %s" % (node[7].decode(), node[8].decode()[:16])
        else:
            entry["encoding"] = "-"
            entry["body"] = "container"
        nodes[address.decode()] = entry
    fields["tree"] = " ".join("%s:%s" % (a, e["type"]) for a, e in nodes.items())
    fields["nodes"] = nodes
    return fields


def parse_summaries(output, labels):
    """The records of a peer's output, by message label."""
    records = {}
    record = None
    for line in output.split(b"\n"):
        if not line:
            continue
        parts = line.split(b"\t")
        key = parts[0]
        if key == b"message":
            record = {"subject": [], "from": [], "to": [], "cc": [], "message-id": [], "date": [], "nodes": []}
            records[labels[unescape(parts[1]).decode()]] = record
        elif key == b"node":
            record["nodes"].append(parts[1:])
        elif key == b"end":
            record = None
        elif key in (b"subject", b"from", b"to", b"cc", b"message-id", b"date"):
            record[key.decode()] = parts[1:]
        elif key == b"error":
            record["error"] = True
    return records


def differences(summaries):
    """The fields of one message where Quorvel alone differs: {field: detail}."""
    q, g, p = (summaries[peer] for peer in PEERS)
    found = {}

    def check(field, qv, gv, pv, where=""):
        if gv == pv and qv != gv:
            line = "%squorvel %s | peers %s" % (where, qv, gv)
            found[field] = found[field] + "; " + line if field in found else line

    for field in ("subject", "from", "to", "cc", "message-id", "date", "tree"):
        check(field, q[field], g[field], p[field])
    if "tree" in found:
        return found  # node fields of a tree read otherwise say nothing more
    for address, qn in q["nodes"].items():
        gn, pn = g["nodes"].get(address), p["nodes"].get(address)
        if not gn or not pn or not (qn["type"] == gn["type"] == pn["type"]):
            continue
        for field in NODE_FIELDS:
            check(field, qn[field], gn[field], pn[field], address + ": ")
    return found


def peers_disagree(summaries):
    g, p = summaries["gmime"], summaries["python"]
    return any(g[f] != p[f] for f in FIELDS[:FIELDS.index("charset")]) or g["nodes"] != p["nodes"]


def read_list(path):
    entries = {}
    problems = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = [part.strip() for part in line.split(" | ")]
            if len(parts) != 4 or parts[1] not in FIELDS or not CAUSE.match(parts[2]) or not parts[3]:
                problems.append("%s:%d: not 'message | field | cause | reason' with a known field and cause: %s"
                                % (path, number, line))
                continue
            if (parts[0], parts[1]) in entries:
                problems.append("%s:%d: %s %s is listed twice" % (path, number, parts[0], parts[1]))
            entries[(parts[0], parts[1])] = (parts[2], parts[3])
    return entries, problems


def gather(args, work):
    """(label, file) of every message, each written with LF line ends."""
    sources = []
    corpus = args.corpus
    have_corpus = corpus and os.path.isdir(os.path.join(corpus, "eml")) and os.path.isdir(
        os.path.join(corpus, "bench"))
    if have_corpus:
        for top, _, files in os.walk(os.path.join(corpus, "eml")):
            for name in files:
                if name.endswith(".eml"):
                    path = os.path.join(top, name)
                    sources.append((os.path.relpath(path, corpus), path))
        bench = os.path.join(corpus, "bench")
        for name in sorted(os.listdir(bench)):
            path = os.path.join(bench, name)
            if name.endswith(".eml"):
                sources.append(("bench/" + name, path))
            elif name.endswith(".mbox"):
                # The split of the benchmark and the round-trip test
                # (bench/mboxsplit.h), done by the Quorvel program.
                out = os.path.join(work, "split-" + name)
                os.mkdir(out)
                subprocess.run([args.quorvel, "--split", path, out], check=True, stdout=subprocess.DEVNULL)
                for part in sorted(os.listdir(out)):
                    sources.append(("bench/%s:%s" % (name, part[:-4]), os.path.join(out, part)))
    for name in sorted(os.listdir(args.fixtures)):
        if name.endswith(".eml"):
            sources.append(("fixtures/" + name, os.path.join(args.fixtures, name)))
    sources.sort()
    messages = []
    for i, (label, path) in enumerate(sources):
        with open(path, "rb") as f:
            data = f.read()
        # Quorvel reads LF line ends (callers convert CRLF first); the peers
        # read both. All three get the same LF bytes, so that line ends are
        # no difference in decoded bodies.
        target = os.path.join(work, "%04d.eml" % i)
        with open(target, "wb") as f:
            f.write(data.replace(b"\r\n", b"\n"))
        messages.append((label, target))
    return messages, have_corpus


def run_peers(args, messages):
    files = [path for _, path in messages]
    commands = {
        "quorvel": [args.quorvel] + files,
        "gmime": [args.gmime] + files,
        "python": [args.python, os.path.join(os.path.dirname(os.path.abspath(__file__)), "python_summary.py")] + files,
    }
    env = dict(os.environ)
    # GLib keeps caches until exit; a leak report about them is no finding.
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    running = {peer: subprocess.Popen(command, stdout=subprocess.PIPE, env=env if peer == "gmime" else None)
               for peer, command in commands.items()}
    outputs = {}
    for peer, process in running.items():
        outputs[peer], _ = process.communicate()
        if process.returncode != 0:
            sys.exit("the %s summary failed with status %d" % (peer, process.returncode))
    return outputs


def folder_of(label):
    if label.startswith("fixtures/"):
        return "fixtures"
    if label.startswith("bench/"):
        return "bench"
    return os.path.dirname(label)


def main():
    parser = argparse.ArgumentParser(description="Compare Quorvel's reading of messages with GMime's and Python's.")
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--gmime", default="")
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--corpus", default="")
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--list", required=True)
    parser.add_argument("--report", action="store_true", help="print the disagreements per folder and cause")
    parser.add_argument("--details", action="store_true", help="print the values of every disagreement")
    parser.add_argument("--update-list", action="store_true",
                        help="rewrite the list: drop the entries that now agree, add the unlisted ones as open")
    args = parser.parse_args()

    if not args.gmime or not os.path.exists(args.gmime):
        print("SKIP: the GMime peer is not built (libgmime-3.0-dev and pkg-config are missing)")
        return SKIP
    entries, problems = read_list(args.list)

    with tempfile.TemporaryDirectory(prefix="quorvel-differential-") as work:
        messages, have_corpus = gather(args, work)
        labels = {path: label for label, path in messages}
        outputs = run_peers(args, messages)
    if not have_corpus:
        print("note: ../shared/corpus is not there; only the fixtures are compared")

    records = {peer: parse_summaries(outputs[peer], labels) for peer in PEERS}
    found = {}  # (label, field) -> detail
    peer_splits = collections.Counter()
    compared = collections.Counter()
    for label, _ in messages:
        summaries = {peer: canonical(records[peer][label]) for peer in PEERS}
        compared[folder_of(label)] += 1
        if peers_disagree(summaries):
            peer_splits[folder_of(label)] += 1
        for field, detail in differences(summaries).items():
            found[(label, field)] = detail

    unlisted = sorted(key for key in found if key not in entries)
    known = {label for label, _ in messages}
    stale = sorted(key for key in entries if key not in found and (have_corpus or key[0].startswith("fixtures/")))
    for key in sorted(entries):
        if key[0] not in known and have_corpus:
            problems.append("listed message %s is not in the corpus or the fixtures" % key[0])

    if args.update_list:
        update_list(args.list, entries, found, stale)
        print("%s: %d entries dropped, %d added as open" % (args.list, len(stale), len(unlisted)))
        unlisted = []
        problems = [problem for problem in problems if not problem.startswith("listed message")]
    if args.report:
        report(messages, found, entries, compared, peer_splits)
    if args.details:
        for key in sorted(found):
            print("%s %s: %s" % (key[0], key[1], found[key]))
    for key in stale:
        print("note: %s %s now agrees with the peers; its entry (%s) can go" % (key[0], key[1], entries[key][0]))
    causes = collections.Counter(entries[key][0].split(":")[0] for key in found if key in entries)
    print("%d messages compared; %d Quorvel-alone disagreements (%s), %d unlisted"
          % (len(messages), len(found), ", ".join("%d %s" % (n, c) for c, n in sorted(causes.items())) or "none",
             len(unlisted)))
    for key in unlisted:
        print("FAIL: %s %s: Quorvel alone: %s" % (key[0], key[1], found[key]))
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if unlisted or problems else 0


def update_list(path, entries, found, stale):
    """Rewrites the list in place: the comment block stays, the entries that
    now agree go, each unlisted disagreement is added as "open" with what
    Quorvel and the peers read, to be given its cause by hand."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    head = []
    for line in lines:
        if line.strip() and not line.lstrip().startswith("#"):
            break
        head.append(line)
    while head and not head[-1].strip():
        head.pop()
    kept = {key: value for key, value in entries.items() if key not in stale}
    for key in found:
        if key not in kept:
            kept[key] = ("open", found[key].replace(" | ", " / "))
    body = ["%s | %s | %s | %s" % (key[0], key[1], cause, reason) for key, (cause, reason) in sorted(kept.items())]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(head + [""] + body) + "\n")


def report(messages, found, entries, compared, peer_splits):
    by_folder = collections.defaultdict(lambda: collections.defaultdict(set))
    for (label, field), _ in found.items():
        cause = entries.get((label, field), ("unlisted", ""))[0]
        by_folder[folder_of(label)][cause].add(label)
    print("Quorvel-alone messages per folder and cause (a message counts once per cause):")
    for folder in sorted(compared):
        alone = {label for (label, _) in found if folder_of(label) == folder}
        print("  %-15s %3d messages, %3d where the peers differ between themselves, %3d Quorvel-alone"
              % (folder, compared[folder], peer_splits[folder], len(alone)))
        for cause, labels in sorted(by_folder[folder].items(), key=cause_order):
            print("      %-24s %3d" % (cause, len(labels)))
    print()
    print("Per message and field (cause: reason):")
    for (label, field) in sorted(found):
        cause, reason = entries.get((label, field), ("unlisted", ""))
        print("  %s | %s | %s | %s" % (label, field, cause, reason))
    print()


def cause_order(item):
    cause = item[0]
    number = re.search(r"item (\d+)", cause)
    return (0, int(number.group(1)), "") if number else (1, 0, cause)


if __name__ == "__main__":
    sys.exit(main())
