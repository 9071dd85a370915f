#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Throughput of the quorvel module beside Python's own `email` package.

usage: bench.py [CORPUS_DIR] [W1,W2] [startrek,mbox,eml]

Runs the workloads W1 (parse, read Subject, From, To, Date, walk the tree and
read each content type) and W2 (W1 and decode every leaf: text to str, others
to bytes) on the input sets and with the timing protocol of the peers'
benchmark (shared/peers/README.md), for quorvel and for `email` with
policy=default, whose harness (shared/peers/py_email_bench.py) is used as it
is. The input is the message as stored, CRLF or LF: quorvel.parse takes both.
Then the same W1 and W2 with 1 and with 8 threads at once, the threads taking
the messages from one shared queue, to show that parsing releases the GIL.

Then once more with each thread taking 32 messages at a time and parsing them
with one parse_many() call, which lets the GIL go once for all of them (for
W2 with decode=True, which decodes the bodies in the same release).

Prints RESULT records (shared/peers/format_table.py turns them into a table),
THREADS and THREADS-BATCH records: workload, set, MB/s with one thread, with
8, the ratio. SERIAL records say how far threads can go at most with W1:
set, microseconds a message on one thread for the workload and for parse()
alone, the share of the rest (the workload's Python code reading what the
parse made ready, all of it under the GIL), and the most 8 threads can then
run as fast as one: while one thread holds the GIL the others parse, so
they are bound by 1 / share, or 8, if taking the GIL cost nothing and the
code under it ran as fast as on one thread. What THREADS measures below
that tells how much dearer both are with 8. (W2's rest also decodes,
partly without the GIL: no such bound follows.)
"""
import os
import pathlib
import sys
import threading
import time

import quorvel

HERE = pathlib.Path(__file__).resolve().parent
# Messages a thread parses with one parse_many() call in the THREADS-BATCH runs.
BATCH = 32


def corpus_dir():
    if len(sys.argv) > 1:
        return pathlib.Path(sys.argv[1])
    return HERE.parents[2] / "shared" / "corpus"


def load_peers(corpus):
    peers = corpus.parent / "peers"
    sys.path.insert(0, str(peers))
    import prepare_sets  # noqa: E402 - the peers' own set builder
    import py_email_bench  # noqa: E402 - the peers' own email harness
    return prepare_sets, py_email_bench


def load_sets(corpus, prepare_sets):
    sets = {"startrek": [(corpus / "bench" / "startrek.eml").read_bytes()]}
    sets["mbox"] = prepare_sets.split_mbox((corpus / "bench" / "content-length.mbox").read_bytes())
    eml = []
    root = corpus / "eml"
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(".eml"):
                path = pathlib.Path(dirpath) / name
                eml.append((str(path.relative_to(root)).replace(os.sep, "_"), path.read_bytes()))
    sets["eml"] = [data for _, data in sorted(eml)]
    return sets


def quorvel_workloads(workload):
    """The workload as two functions: of one message's bytes, and of a list
    of them parsed with one parse_many() call."""
    def top(message):
        n = 0
        subject = message.subject
        if subject is not None:
            n += len(subject)
        for name, address in message.from_ + message.to:
            n += len(name) + len(address)
        date = message.date
        if date is not None:
            n += date.year
        return n

    def w1(message, st, check):
        n = top(message)
        for part in message.walk():
            n += len(part.content_type)
            if check:
                st.parts += 1
        st.sink += n

    def w2(message, st, check):
        n = top(message)
        for part in message.walk():
            content_type = part.content_type
            n += len(content_type)
            if check:
                st.parts += 1
            if content_type.startswith("multipart/") or (content_type == "message/rfc822" and part.parts):
                continue
            if content_type.startswith("text/"):
                n += len(part.text() or "")
            else:
                n += len(part.decoded())
        st.sink += n

    read = {"W1": w1, "W2": w2}[workload]

    def one(data, st, check):
        try:
            read(quorvel.parse(data), st, check)
        except Exception:  # noqa: BLE001 - a failing message counts as an error
            st.errors += 1

    # W2 reads every body: they are decoded with the parse, the GIL let go
    # once for the whole batch.
    decode = workload == "W2"

    def many(batch, st, check):
        for message in quorvel.parse_many(batch, decode=decode):
            try:
                read(message, st, check)
            except Exception:  # noqa: BLE001 - a failing message counts as an error
                st.errors += 1

    return one, many


def quorvel_workload(workload):
    return quorvel_workloads(workload)[0]


def threaded_rate(fn, msgs, threads, stats_class, seconds=1.0, batch=0):
    """MB/s of fn with `threads` threads at once. The threads take the messages
    of `count` passes over the set from one shared queue, as the workers of a
    pool do: a thread that has drawn a large message does not hold up the
    others, and no thread waits with nothing to do while messages are left.
    With batch, fn is given lists of that many messages (the last one of a
    pass shorter)."""
    nbytes = sum(len(m) for m in msgs)

    def one_pass(count):
        items = msgs * count
        if batch:
            items = [items[k:k + batch] for k in range(0, len(items), batch)]
        # next() of a list iterator is atomic under the GIL.
        queue = iter(items)

        def work():
            st = stats_class()
            for m in queue:
                fn(m, st, False)

        pool = [threading.Thread(target=work) for _ in range(threads)]
        start = time.perf_counter()
        for t in pool:
            t.start()
        for t in pool:
            t.join()
        return time.perf_counter() - start

    count = 1
    elapsed = one_pass(count)
    while elapsed < seconds:
        count = max(count + 1, int(count * seconds * 1.1 / max(elapsed, 1e-6)))
        elapsed = one_pass(count)
    times = sorted(one_pass(count) for _ in range(3))
    return nbytes * count / times[1] / 1e6


def serial_share(fn, msgs, stats_class, seconds=0.5):
    """Microseconds a message on one thread for fn and for parse() alone."""
    st = stats_class()

    def per_message(run):
        count = 1
        while True:
            start = time.perf_counter()
            for _ in range(count):
                run()
            elapsed = time.perf_counter() - start
            if elapsed >= seconds:
                return elapsed / count / len(msgs) * 1e6
            count *= 2

    def workload():
        for m in msgs:
            fn(m, st, False)

    def parse_only():
        for m in msgs:
            quorvel.parse(m)

    # Taken in turns, the least of each: on a busy machine a run that was
    # slowed down says nothing of the share.
    full = parse = float("inf")
    for _ in range(7):
        full = min(full, per_message(workload))
        parse = min(parse, per_message(parse_only))
    return full, parse


def main():
    corpus = corpus_dir()
    workloads = (sys.argv[2] if len(sys.argv) > 2 else "W1,W2").split(",")
    set_names = (sys.argv[3] if len(sys.argv) > 3 else "startrek,mbox,eml").split(",")
    prepare_sets, email_bench = load_peers(corpus)
    sets = load_sets(corpus, prepare_sets)
    version = "quorvel-python"
    email_peer = "py%s-email-default" % ".".join(map(str, sys.version_info[:3]))
    for workload in workloads:
        for name in set_names:
            msgs = sets[name]
            email_bench.measure(version, workload, name, msgs, quorvel_workload(workload))
            email_bench.measure(email_peer, workload, name, msgs, email_bench.make_fn(workload, "default"))
    for workload in workloads:
        for name in set_names:
            single, many = quorvel_workloads(workload)
            one = threaded_rate(single, sets[name], 1, email_bench.Stats)
            eight = threaded_rate(single, sets[name], 8, email_bench.Stats)
            print("THREADS\t%s\t%s\t%.1f\t%.1f\t%.2f" % (workload, name, one, eight, eight / one), flush=True)
            one = threaded_rate(many, sets[name], 1, email_bench.Stats, batch=BATCH)
            eight = threaded_rate(many, sets[name], 8, email_bench.Stats, batch=BATCH)
            print("THREADS-BATCH\t%s\t%s\t%.1f\t%.1f\t%.2f" % (workload, name, one, eight, eight / one), flush=True)
            if workload == "W1":
                full, parse = serial_share(single, sets[name], email_bench.Stats)
                share = max(0.0, (full - parse) / full)
                ceiling = 8.0 if share <= 1 / 8 else 1 / share
                print("SERIAL\t%s\t%s\t%.2f\t%.2f\t%.3f\t%.2f" % (workload, name, full, parse, share, ceiling),
                      flush=True)


if __name__ == "__main__":
    main()
