// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the property test that the address and parameter
// headers of real mail read back what they write.

#include "testregistry.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace Quorvel;

namespace
{

// Deep enough for the corpus; the library bounds its own nesting anyway.
constexpr int maxDepth = 32;

void collectNodes(Content *node, int depth, QList<Content *> &nodes)
{
    nodes.append(node);
    if (depth >= maxDepth) {
        return;
    }
    const QList<Content *> children = node->contents();
    for (Content *child : children) {
        collectNodes(child, depth + 1, nodes);
    }
}

bool isCheckedFamily(const Headers::Base *header)
{
    return dynamic_cast<const Headers::Generics::MailboxList *>(header)
        || dynamic_cast<const Headers::Generics::AddressList *>(header)
        || dynamic_cast<const Headers::Generics::Parametrized *>(header);
}

} // namespace

class TestHeaderStability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whatever the grammar kept of a field (a list with bad entries, a lone
    // local part, a quoted RFC 2231 value, raw UTF-8), writing it and reading
    // the writing again gives the same values and the same bytes.
    void corpusFieldsReadBackWhatTheyWrite_data()
    {
        QTest::addColumn<QString>("path");

        const QString corpus = QStringLiteral(QUORVEL_SHARED_DIR "/corpus/eml");
        if (!QFileInfo::exists(corpus)) {
            QSKIP("the shared corpus is not there");
        }
        QStringList files;
        QDirIterator it(corpus, { QStringLiteral("*.eml") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        files.sort();
        const QDir base(corpus);
        for (const QString &path : std::as_const(files)) {
            QTest::newRow(qPrintable(base.relativeFilePath(path))) << path;
        }
    }

    void corpusFieldsReadBackWhatTheyWrite()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        Message message;
        message.setContent(file.readAll());
        message.parse();

        QList<Content *> nodes;
        collectNodes(&message, 0, nodes);
        for (Content *node : std::as_const(nodes)) {
            const QList<Headers::Base *> headers = node->headers();
            for (const Headers::Base *header : headers) {
                if (!isCheckedFamily(header)) {
                    continue;
                }
                const QByteArray written = header->as7BitString(false);
                if (written.isEmpty()) {
                    continue;
                }
                const std::unique_ptr<Headers::Base> again(Headers::createHeader(header->type()));
                QVERIFY(again);
                again->from7BitString(written);
                const QByteArray what = QByteArray(header->type()) + ": " + written;
                QVERIFY2(again->as7BitString(false) == written, what.constData());
                QVERIFY2(again->asUnicodeString() == header->asUnicodeString(), what.constData());
            }
        }
    }
};

QUORVEL_TEST(TestHeaderStability)
#include "tst_headerstability.moc"
