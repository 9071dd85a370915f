// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains an example of the DKIM library: it checks the
// DKIM-Signature fields of a message file, with keys from a file of
// "selector._domainkey.domain TXT-value" lines or from DNS, and prints one
// line per signature.
//
//   dkim-check MESSAGE [KEYS]

#include <quorvel/dkim.h>

#include <QFile>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dkim-check MESSAGE [KEYS]\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::unique_ptr<Quorvel::Dkim::KeyResolver> resolver;
    if (argc > 2) {
        auto keys = std::make_unique<Quorvel::Dkim::KeyMap>();
        QString error;
        if (keys->readFile(QString::fromLocal8Bit(argv[2]), &error) < 0) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        resolver = std::move(keys);
    } else {
        resolver = std::make_unique<Quorvel::Dkim::DnsResolver>();
    }
    // The bytes as stored: the signature covers them, not a rewritten message.
    Quorvel::Dkim::Verifier verifier(resolver.get());
    bool passed = false;
    for (const Quorvel::Dkim::SignatureResult &r : verifier.verify(file.readAll())) {
        passed = passed || r.status == Quorvel::Dkim::Status::Pass;
        std::printf("d=%s s=%s %s %s\n", r.domain.constData(), r.selector.constData(),
            Quorvel::Dkim::statusName(r.status).constData(), Quorvel::Dkim::reasonText(r.reason).constData());
    }
    return passed ? 0 : 1;
}
