#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# The dkimpy side of the DKIM benchmark (tools/dkim-bench.sh):
#   dkim_bench.py sign KEY SELECTOR DOMAIN IN-DIR OUT-DIR   signs every file
#   dkim_bench.py verify KEYS-FILE DIR [MIN-SECONDS] [RUNS] times verification
# with the same protocol as quorvel_dkim_bench: the set repeated until the
# minimum time has passed, the median of the runs.

import os
import sys
import time

import dkim


def main():
    if sys.argv[1] == 'sign':
        key, selector, domain, source, target = sys.argv[2:7]
        with open(key, 'rb') as f:
            private = f.read()
        for name in sorted(os.listdir(source)):
            with open(os.path.join(source, name), 'rb') as f:
                message = f.read()
            try:
                field = dkim.sign(message, selector.encode(), domain.encode(), private,
                                  canonicalize=(b'relaxed', b'relaxed'))
            except dkim.DKIMException:
                continue  # a message dkimpy cannot sign (no From, say)
            with open(os.path.join(target, name), 'wb') as f:
                f.write(field + message)
        return 0
    keys = {}
    with open(sys.argv[2], 'rb') as f:
        for line in f:
            name, value = line.strip().split(None, 1)
            keys[name.lower().rstrip(b'.')] = value
    dnsfunc = lambda name, timeout=5: keys.get(name.lower().rstrip(b'.'))
    folder = sys.argv[3]
    messages = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), 'rb') as f:
            messages.append(f.read())
    min_seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    passed = sum(1 for m in messages if dkim.verify(m, dnsfunc=dnsfunc))
    rates = []
    for _ in range(runs):
        start = time.perf_counter()
        done = 0
        while True:
            for m in messages:
                dkim.verify(m, dnsfunc=dnsfunc)
                done += 1
            if time.perf_counter() - start >= min_seconds:
                break
        rates.append(done / (time.perf_counter() - start))
    rates.sort()
    print('dkimpy\t%d messages\t%d bytes\t%d pass\t%.0f messages/s'
          % (len(messages), sum(len(m) for m in messages), passed, rates[len(rates) // 2]))
    return 0


if __name__ == '__main__':
    sys.exit(main())
