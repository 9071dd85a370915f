// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains Quorvel's side of the differential test: it prints the
// summary of tests/differential/README.md for each message file, read through
// the public API of the shared library only, as an outside program would.
// It also splits an mbox into message files with the split the benchmark and
// the round-trip test use, so that all three peers read the same messages.

#include "../../bench/mboxsplit.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>
#include <quorvel/types.h>
#include <quorvel/utils.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QLoggingCategory>

#include <cstdio>
#include <utility>

namespace
{

// A value as the summary writes it: backslash, tab, CR and LF escaped, so
// that a value is one field of one line and the driver can read back its
// bytes exactly.
QByteArray escaped(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// "=" and the value when there is one, "-" when the library gives none.
QByteArray present(const QString &text)
{
    return text.isNull() ? QByteArray("-") : "=" + escaped(text.toUtf8());
}

// From is a mailbox list, To an address list; both give their mailboxes
// (group members included) in field order.
template<typename List>
void appendAddresses(QByteArray &out, const char *name, const List *list)
{
    out += name;
    if (list) {
        for (const Quorvel::Types::Mailbox &mailbox : list->mailboxes()) {
            out += '\t' + present(mailbox.addrSpec().asString());
        }
    }
    out += '\n';
}

QByteArray decoderName(Quorvel::Content *node)
{
    const Quorvel::Headers::ContentTransferEncoding *cte = node->contentTransferEncoding(false);
    if (!cte) {
        return "identity";
    }
    switch (cte->encoding()) {
    case Quorvel::Headers::EncQuotedPrintable:
        return "quoted-printable";
    case Quorvel::Headers::EncBase64:
        return "base64";
    case Quorvel::Headers::EncUuencode:
        return "uuencode";
    default:
        return "identity";
    }
}

QString fileNameOf(Quorvel::Content *node)
{
    if (const Quorvel::Headers::ContentDisposition *disposition = node->contentDisposition(false)) {
        const QString name = disposition->filename();
        if (!name.isEmpty()) {
            return name;
        }
    }
    if (const Quorvel::Headers::ContentType *type = node->contentType(false)) {
        const QString name = type->name();
        if (!name.isEmpty()) {
            return name;
        }
    }
    return QString();
}

QByteArray nodeLine(Quorvel::Content *node, const QByteArray &address)
{
    const Quorvel::Headers::ContentType *type = node->contentType(false);
    QByteArray line = "node\t" + address;
    line += '\t' + escaped(type ? type->mimeType() : QByteArray());
    line += '\t'
        + (type && type->hasParameter(QStringLiteral("charset")) ? present(type->parameter(QStringLiteral("charset")))
                                                                   : QByteArray("-"));
    const Quorvel::Headers::ContentDisposition *disposition = node->contentDisposition(false);
    const Quorvel::Headers::contentDisposition kind
        = disposition ? disposition->disposition() : Quorvel::Headers::DispositionNone;
    line += kind == Quorvel::Headers::DispositionInline ? "\tinline"
        : kind == Quorvel::Headers::DispositionAttachment ? "\tattachment"
                                                          : "\t-";
    line += '\t' + present(fileNameOf(node));
    if (node->contents().isEmpty()) {
        const QByteArray body = node->decodedContent();
        line += "\tleaf\t" + decoderName(node) + '\t' + QByteArray::number(body.size()) + '\t'
            + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    } else {
        line += "\tcontainer";
    }
    return line + '\n';
}

// Depth first, in order, with an explicit stack: the encapsulated message of
// a message/rfc822 node is its one child (contents() gives it).
void appendTree(QByteArray &out, Quorvel::Content *root)
{
    QList<std::pair<Quorvel::Content *, QByteArray>> stack { { root, QByteArray("root") } };
    while (!stack.isEmpty()) {
        const auto [node, address] = stack.takeLast();
        out += nodeLine(node, address);
        const QList<Quorvel::Content *> children = node->contents();
        for (qsizetype i = children.size(); i > 0; --i) {
            const QByteArray number = QByteArray::number(i);
            stack.append({ children.at(i - 1), address == "root" ? number : address + '.' + number });
        }
    }
}

QByteArray summary(const QByteArray &raw)
{
    Quorvel::Message message;
    message.setContent(Quorvel::CRLFtoLF(raw));
    message.parse();
    QByteArray out;
    const Quorvel::Headers::Subject *subject = message.subject(false);
    out += "subject\t" + present(subject ? subject->asUnicodeString() : QString()) + '\n';
    appendAddresses(out, "from", message.from(false));
    appendAddresses(out, "to", message.to(false));
    appendAddresses(out, "cc", message.cc(false));
    const Quorvel::Headers::MessageID *id = message.messageID(false);
    const QByteArray identifier = id ? id->identifier() : QByteArray();
    out += "message-id\t" + (identifier.isEmpty() ? QByteArray("-") : present(QString::fromLatin1(identifier))) + '\n';
    const Quorvel::Headers::Date *date = message.date(false);
    const QDateTime when = date ? date->dateTime() : QDateTime();
    out += when.isValid() ? "date\t=" + QByteArray::number(when.toSecsSinceEpoch()) + '\n' : QByteArray("date\t-\n");
    appendTree(out, &message);
    return out;
}

QByteArray readFile(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

int split(const QString &mbox, const QString &outDir)
{
    bool ok = false;
    const QList<QByteArray> messages = splitMbox(readFile(mbox, &ok));
    if (!ok) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(mbox));
        return 1;
    }
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QFile out(outDir + QStringLiteral("/%1.eml").arg(i, 3, 10, QLatin1Char('0')));
        if (!out.open(QIODevice::WriteOnly) || out.write(messages.at(i)) != messages.at(i).size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
    }
    std::printf("%lld\n", static_cast<long long>(messages.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The library's warnings about the malformed corpus messages are not
    // the summary.
    QLoggingCategory::setFilterRules(QStringLiteral("org.ostrand.velt.quorvel*=false"));
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args.at(0) == QLatin1String("--split")) {
        return split(args.at(1), args.at(2));
    }
    if (args.isEmpty() || args.at(0).startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: quorvel_summary FILE...\n       quorvel_summary --split MBOX OUTDIR\n");
        return 2;
    }
    int status = 0;
    for (const QString &path : args) {
        bool ok = false;
        const QByteArray raw = readFile(path, &ok);
        if (!ok) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            status = 1;
            continue;
        }
        const QByteArray out = "message\t" + escaped(path.toUtf8()) + '\n' + summary(raw) + "end\n";
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    return status;
}
