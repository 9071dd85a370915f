// SPDX-License-Identifier: LGPL-2.1-or-later

// Round trip over the shared corpus: every message of eml/ and bench/ (the
// mbox split into its messages), with CRLF turned into LF, is parsed and
// written back with encodedContent(false), which must give the input again.
//
// Where it does not, the difference must be one of the known ones below,
// each explained by what the writer does on purpose (it writes the parsed
// tree, not the bytes it read). A message that differs without an entry, or
// differs by another number of bytes than its entry says, fails: either the
// library changed or a new kind of difference turned up, and someone has to
// look at it.

#include "testregistry.h"

#include "../../bench/mboxsplit.h"

#include <quorvel/content.h>
#include <quorvel/utils.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QTest>

#include <climits>

namespace
{

// What the writer does differently from the bytes it read; a message's entry
// names every reason that applies to it. docs/round-trips.md states the
// same rules for users: keep the two in step.
//
// Delimiters match the boundary exactly (RFC 2046 5.1.1). The writer ends
// every closing delimiter with an LF and begins every delimiter with one, so
// a closing delimiter at the very end of the input or right before the
// enclosing body's delimiter line gains one LF. A head without an empty line
// after it is remembered and written back so. A delimiter line at the very
// end of a body opens an empty last part.
const char noClosingDelimiter[] = "missing closing delimiter written";
const char closingWithoutLineEnd[] = "LF written after a closing delimiter that had none";
const char emptyPart[] = "LF written for an empty part between two delimiter lines";
const char emptyLastPart[] = "a delimiter line at the very end opens an empty last part";
const char transportPadding[] = "transport padding after a delimiter dropped";

// Size delta of the output against the input, or this value where it cannot
// be fixed (a fresh boundary's length depends on the process id).
constexpr qsizetype anyDelta = LLONG_MIN;

struct KnownDifference
{
    qsizetype delta;
    QList<const char *> reasons;
};

const QHash<QString, KnownDifference> &knownDifferences()
{
    static const QHash<QString, KnownDifference> table = {
        { QStringLiteral("bench/startrek.eml"), { 2, { closingWithoutLineEnd } } },
        { QStringLiteral("eml/malformed/000.eml"), { 1, { emptyPart } } },
        { QStringLiteral("eml/malformed/001.eml"), { 8, { noClosingDelimiter } } },
        { QStringLiteral("eml/malformed/003.eml"), { 7, { noClosingDelimiter } } },
        { QStringLiteral("eml/malformed/006.eml"), { 15, { noClosingDelimiter } } },
        { QStringLiteral("eml/malformed/007.eml"), { 1, { closingWithoutLineEnd } } },
        { QStringLiteral("eml/malformed/008.eml"), { 15, { noClosingDelimiter } } },
        { QStringLiteral("eml/malformed/009.eml"), { 14, { noClosingDelimiter } } },
        { QStringLiteral("eml/malformed/011.eml"), { 14, { noClosingDelimiter } } },
        { QStringLiteral("eml/malformed/012.eml"), { 14, { noClosingDelimiter } } },
        { QStringLiteral("eml/malformed/013.eml"), { 7, { noClosingDelimiter } } },
        { QStringLiteral("eml/malformed/014.eml"), { 7, { noClosingDelimiter } } },
        { QStringLiteral("eml/malformed/016.eml"), { 261, { noClosingDelimiter } } },
        { QStringLiteral("eml/malformed/020.eml"), { 29, { noClosingDelimiter } } },
        { QStringLiteral("eml/malformed/021.eml"), { 29, { noClosingDelimiter } } },
        { QStringLiteral("eml/rfc/007.eml"), { -21, { transportPadding } } },
        { QStringLiteral("eml/rfc/008.eml"), { 1, { closingWithoutLineEnd } } },
        { QStringLiteral("eml/thirdparty/005.eml"), { 7, { noClosingDelimiter } } },
        { QStringLiteral("eml/thirdparty/006.eml"), { 1, { closingWithoutLineEnd } } },
        { QStringLiteral("eml/thirdparty/007.eml"), { 2, { closingWithoutLineEnd } } },
        { QStringLiteral("eml/thirdparty/008.eml"), { 1, { closingWithoutLineEnd } } },
        { QStringLiteral("eml/thirdparty/010.eml"), { 1, { closingWithoutLineEnd } } },
        { QStringLiteral("eml/thirdparty/011.eml"), { 1, { closingWithoutLineEnd } } },
    };
    return table;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

QByteArray excerpt(const QByteArray &data, qsizetype at)
{
    QByteArray text = data.mid(qMax<qsizetype>(0, at - 40), 100);
    text.replace('\n', "\\n");
    text.replace('\t', "\\t");
    return text;
}

} // namespace

class TestRoundTrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void corpus_data()
    {
        QTest::addColumn<QByteArray>("input");

        const QString corpus = QStringLiteral(QUORVEL_SHARED_DIR "/corpus");
        if (!QFileInfo::exists(corpus + QStringLiteral("/eml"))
            || !QFileInfo::exists(corpus + QStringLiteral("/bench"))) {
            QSKIP("the shared corpus is not there");
        }
        const QDir base(corpus);

        QStringList files;
        QDirIterator it(
            corpus + QStringLiteral("/eml"), { QStringLiteral("*.eml") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        QDirIterator bench(corpus + QStringLiteral("/bench"), { QStringLiteral("*.eml") }, QDir::Files);
        while (bench.hasNext()) {
            files << bench.next();
        }
        files.sort();
        for (const QString &path : std::as_const(files)) {
            QTest::newRow(qPrintable(base.relativeFilePath(path))) << readFile(path);
        }

        QDirIterator mboxes(corpus + QStringLiteral("/bench"), { QStringLiteral("*.mbox") }, QDir::Files);
        QStringList mboxFiles;
        while (mboxes.hasNext()) {
            mboxFiles << mboxes.next();
        }
        mboxFiles.sort();
        for (const QString &path : std::as_const(mboxFiles)) {
            const QList<QByteArray> messages = splitMbox(readFile(path));
            QVERIFY2(!messages.isEmpty(), qPrintable(path));
            for (qsizetype i = 0; i < messages.size(); ++i) {
                const QString name
                    = base.relativeFilePath(path) + QStringLiteral(":%1").arg(i, 3, 10, QLatin1Char('0'));
                QTest::newRow(qPrintable(name)) << messages.at(i);
            }
        }
    }

    void corpus()
    {
        QFETCH(QByteArray, input);
        const QString name = QString::fromLatin1(QTest::currentDataTag());

        const QByteArray lf = Quorvel::CRLFtoLF(input);
        Quorvel::Message message;
        message.setContent(lf);
        message.parse();
        const QByteArray output = message.encodedContent(false);

        const auto known = knownDifferences().constFind(name);
        if (output == lf) {
            if (known != knownDifferences().cend()) {
                qInfo("%s: now written back unchanged; its entry in the table of known differences can go",
                    qPrintable(name));
            }
            return;
        }

        qsizetype at = 0;
        while (at < lf.size() && at < output.size() && lf.at(at) == output.at(at)) {
            ++at;
        }
        const qsizetype delta = output.size() - lf.size();
        const QByteArray where = QByteArrayLiteral("first difference at byte ") + QByteArray::number(at)
            + QByteArrayLiteral(", size ") + QByteArray::number(lf.size()) + QByteArrayLiteral(" -> ")
            + QByteArray::number(output.size()) + QByteArrayLiteral("\n   input:  ") + excerpt(lf, at)
            + QByteArrayLiteral("\n   output: ") + excerpt(output, at);

        QVERIFY2(known != knownDifferences().cend(),
            qPrintable(QStringLiteral("%1: unexplained difference; %2").arg(name, QString::fromLatin1(where))));
        QVERIFY2(known->delta == anyDelta || known->delta == delta,
            qPrintable(QStringLiteral("%1: differs by %2 bytes, not by the %3 of its known difference; %4")
                           .arg(name)
                           .arg(delta)
                           .arg(known->delta)
                           .arg(QString::fromLatin1(where))));

        QStringList reasons;
        for (const char *reason : known->reasons) {
            reasons << QString::fromLatin1(reason);
        }
        qInfo("%s differs (known): %s", qPrintable(name), qPrintable(reasons.join(QStringLiteral("; "))));
    }
};

QUORVEL_TEST(TestRoundTrip)
#include "tst_roundtrip.moc"
