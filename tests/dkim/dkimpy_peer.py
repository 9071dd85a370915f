#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# The dkimpy side of the DKIM interoperability tests: signs, verifies, seals
# and computes body hashes with Debian's python3-dkim, reading the message
# on standard input and keys from a file of "name TXT-value" lines, so that
# nothing asks DNS.
#
#   dkimpy_peer.py check                      exits 0 when dkim imports
#   dkimpy_peer.py checkarc                   exits 0 when authres (which sealing needs) imports too
#   dkimpy_peer.py sign SEL DOMAIN KEY ALG HCANON BCANON LENGTH
#   dkimpy_peer.py verify KEYS                prints one result per signature
#   dkimpy_peer.py arcsign SEL DOMAIN KEY SRVID
#   dkimpy_peer.py arcverify KEYS             prints the chain's cv, or invalid
#   dkimpy_peer.py bodyhash FILE...           prints FILE, index, claimed and computed bh=

import base64
import hashlib
import sys

import dkim
from dkim.canonicalization import CanonicalizationPolicy
from dkim.util import parse_tag_value


def read_keys(path):
    keys = {}
    with open(path, 'rb') as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith(b'#'):
                continue
            name, value = line.split(None, 1)
            keys[name.lower().rstrip(b'.')] = value
    return lambda name, timeout=5: keys.get(name.lower().rstrip(b'.'))


def signature_count(message):
    headers, _ = dkim.rfc822_parse(message)
    return sum(1 for name, _ in headers if name.lower() == b'dkim-signature')


def main():
    command = sys.argv[1]
    if command == 'check':
        return 0
    if command == 'checkarc':
        import authres  # noqa: F401  (dkimpy needs it to seal)
        return 0
    if command == 'sign':
        sel, domain, key, alg, hc, bc, length = sys.argv[2:9]
        message = sys.stdin.buffer.read()
        with open(key, 'rb') as f:
            private = f.read()
        field = dkim.sign(message, sel.encode(), domain.encode(), private, canonicalize=(hc.encode(), bc.encode()),
                          signature_algorithm=alg.encode(), length=length == '1')
        sys.stdout.buffer.write(field + message)
        return 0
    if command == 'verify':
        dnsfunc = read_keys(sys.argv[2])
        message = sys.stdin.buffer.read()
        d = dkim.DKIM(message, minkey=1024)
        for i in range(signature_count(message)):
            try:
                ok = d.verify(idx=i, dnsfunc=dnsfunc)
            except dkim.DKIMException:
                ok = False
            print('pass' if ok else 'fail')
        return 0
    if command == 'arcsign':
        sel, domain, key, srv_id = sys.argv[2:6]
        message = sys.stdin.buffer.read()
        with open(key, 'rb') as f:
            private = f.read()
        fields = dkim.arc_sign(message, sel.encode(), domain.encode(), private, srv_id.encode())
        sys.stdout.buffer.write(b''.join(fields) + message)
        return 0
    if command == 'arcverify':
        dnsfunc = read_keys(sys.argv[2])
        try:
            cv, _, _ = dkim.arc_verify(sys.stdin.buffer.read(), dnsfunc=dnsfunc)
            # No cv at all for a chain it will not read (one whose newest
            # seal says cv=fail, for one).
            print(cv.decode() if cv is not None else 'invalid')
        except dkim.DKIMException:
            # dkimpy refuses some broken chains outright.
            print('invalid')
        return 0
    if command == 'bodyhash':
        for path in sys.argv[2:]:
            with open(path, 'rb') as f:
                message = f.read()
            headers, body = dkim.rfc822_parse(message)
            index = 0
            for name, value in headers:
                if name.lower() != b'dkim-signature':
                    continue
                try:
                    tags = parse_tag_value(value)
                    policy = CanonicalizationPolicy.from_c_value(tags.get(b'c', b'simple/simple'))
                    canonical = policy.canonicalize_body(body)
                    if b'l' in tags:
                        canonical = canonical[:int(tags[b'l'])]
                    digest = hashlib.sha1 if tags.get(b'a') == b'rsa-sha1' else hashlib.sha256
                    computed = base64.b64encode(digest(canonical).digest()).decode()
                    claimed = b''.join(tags.get(b'bh', b'').split()).decode()
                except Exception as error:  # a tag list dkimpy cannot read
                    computed, claimed = 'error:' + type(error).__name__, ''
                print('%s\t%d\t%s\t%s' % (path, index, claimed, computed))
                index += 1
        return 0
    return 2


if __name__ == '__main__':
    sys.exit(main())
