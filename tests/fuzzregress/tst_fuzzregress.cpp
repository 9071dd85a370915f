// Replays, through the body of the fuzz target, every input that once made it
// fail (fuzz/corpus-regressions/) and every fixture of tests/data/, so that
// the ordinary test runs, the sanitizer build among them, keep them fixed.

#include "testregistry.h"

#define QUORVEL_FUZZ_REGRESSION_TEST
#include "../../fuzz/fuzzbody.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QTest>

#include <vector>

namespace
{

void dropMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(type)
    Q_UNUSED(context)
    Q_UNUSED(message)
}

QStringList inputFiles(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name.startsWith(QLatin1Char('.')) || name == QLatin1String("README.md")) {
            continue;
        }
        files << path;
    }
    files.sort();
    return files;
}

} // namespace

class TestFuzzRegress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replay_data()
    {
        QTest::addColumn<QByteArray>("input");

        // A few inputs of its own, so that the test has rows before any
        // regression input exists.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only a line end") << QByteArrayLiteral("\n");
        QTest::newRow("multipart without parts")
            << QByteArrayLiteral("Content-Type: multipart/mixed; boundary=x\n\n--x--\n");
        QTest::newRow("nested message") << QByteArrayLiteral(
            "Content-Type: message/rfc822\n\nContent-Type: message/rfc822\n\nSubject: =?utf-8?q?a?=\n\nb\n");

        const QString regressions = QStringLiteral(QUORVEL_TEST_DATA "/../../fuzz/corpus-regressions");
        const QString fixtures = QStringLiteral(QUORVEL_TEST_DATA);
        for (const QString &dir : { regressions, fixtures }) {
            const QDir base(dir);
            for (const QString &path : inputFiles(dir)) {
                QFile file(path);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                QTest::newRow(qPrintable(base.dirName() + QLatin1Char('/') + base.relativeFilePath(path)))
                    << file.readAll();
            }
        }
    }

    void replay()
    {
        QFETCH(QByteArray, input);

        // Debug messages on, as in the fuzz target, but not printed.
        const QtMessageHandler previous = qInstallMessageHandler(dropMessages);
        QLoggingCategory::setFilterRules(QStringLiteral("org.ostrand.velt.quorvel.debug=true"));
        const QuorvelFuzz::Problems problems = QuorvelFuzz::runInput(
            reinterpret_cast<const std::uint8_t *>(input.constData()), std::size_t(input.size()));
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);

        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    }
};

QUORVEL_TEST(TestFuzzRegress)
#include "tst_fuzzregress.moc"
