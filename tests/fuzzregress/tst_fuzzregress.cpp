// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the replay of kept fuzz inputs through the fuzz
// targets (fuzz/targets.h), so that the ordinary test runs, the sanitizer
// build among them, keep every fixed fault fixed and check the properties of
// the targets on every seed.
//
// What goes through which target:
//   fuzz/corpus-regressions/<target>/ and fuzz/seeds/<target>/: that target;
//   files directly in fuzz/corpus-regressions/ and the fixtures of tests/data:
//   every target;
//   $QUORVEL_FUZZ_EXTRA_CORPUS/<target>/ (a kept campaign corpus, for the
//   coverage report): that target.
// Problems of known faults (fuzz/fuzzcommon.h) are tolerated unless
// QUORVEL_FUZZ_STRICT=1.

#include "testregistry.h"

#include "../../fuzz/targets.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QTest>

namespace
{

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

QStringList inputFiles(const QString &dir, bool recursive)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::NoDotAndDotDot,
        recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1String(".md"))) {
            continue;
        }
        files << path;
    }
    files.sort();
    return files;
}

const QuorvelFuzz::Target *targetNamed(const QString &name)
{
    for (const QuorvelFuzz::Target &t : QuorvelFuzz::targets) {
        if (name == QLatin1String(t.name)) {
            return &t;
        }
    }
    return nullptr;
}

// One row per (target, file); target -1 means every target.
void addFiles(const QString &label, const QString &dir, bool recursive, int target)
{
    const QDir base(dir);
    for (const QString &path : inputFiles(dir, recursive)) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray input = file.readAll();
        for (int i = 0; i < int(std::size(QuorvelFuzz::targets)); ++i) {
            if (target >= 0 && i != target) {
                continue;
            }
            QTest::newRow(qPrintable(QStringLiteral("%1 %2/%3")
                                         .arg(QLatin1String(QuorvelFuzz::targets[i].name), label,
                                             base.relativeFilePath(path))))
                << i << input;
        }
    }
}

// The subfolders of dir named after a target, each through that target.
void addTargetDirs(const QString &label, const QString &dir)
{
    const QDir base(dir);
    for (const QString &sub : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // The DKIM library's target is not linked here: tests/dkim replays it.
        if (sub == QLatin1String("dkim")) {
            continue;
        }
        const QuorvelFuzz::Target *t = targetNamed(sub);
        QVERIFY2(t, qPrintable(QStringLiteral("%1/%2 is named after no fuzz target").arg(dir, sub)));
        addFiles(label + QLatin1Char('/') + sub, base.filePath(sub), true, int(t - QuorvelFuzz::targets));
    }
}

} // namespace

class TestFuzzRegress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replay_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("input");

        // A few inputs of its own, so that the test has rows before any
        // regression input exists.
        const QList<QPair<const char *, QByteArray>> own = {
            { "empty", QByteArray() },
            { "only a line end", QByteArrayLiteral("\n") },
            { "multipart without parts", QByteArrayLiteral("Content-Type: multipart/mixed; boundary=x\n\n--x--\n") },
            { "nested message",
                QByteArrayLiteral("Content-Type: message/rfc822\n\nContent-Type: message/rfc822\n\nSubject: "
                                  "=?utf-8?q?a?=\n\nb\n") },
        };
        for (const auto &[name, input] : own) {
            for (int i = 0; i < int(std::size(QuorvelFuzz::targets)); ++i) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(QuorvelFuzz::targets[i].name),
                    QLatin1String(name))))
                    << i << input;
            }
        }

        const QString fuzz = QStringLiteral(QUORVEL_TEST_DATA "/../../fuzz");
        addFiles(QStringLiteral("corpus-regressions"), fuzz + QStringLiteral("/corpus-regressions"), false, -1);
        addTargetDirs(QStringLiteral("corpus-regressions"), fuzz + QStringLiteral("/corpus-regressions"));
        if (QDir(fuzz + QStringLiteral("/seeds")).exists()) {
            addTargetDirs(QStringLiteral("seeds"), fuzz + QStringLiteral("/seeds"));
        }
        addFiles(QStringLiteral("data"), QStringLiteral(QUORVEL_TEST_DATA), true, -1);
        const QString extra = qEnvironmentVariable("QUORVEL_FUZZ_EXTRA_CORPUS");
        if (!extra.isEmpty()) {
            addTargetDirs(QStringLiteral("extra"), extra);
        }
    }

    void replay()
    {
        QFETCH(int, target);
        QFETCH(QByteArray, input);

        // Debug messages on, as in the fuzz targets, but not printed.
        const QtMessageHandler previous = qInstallMessageHandler(dropMessages);
        QLoggingCategory::setFilterRules(QStringLiteral("org.ostrand.velt.quorvel.debug=true"));
        const QuorvelFuzz::Problems problems = QuorvelFuzz::unexpected(QuorvelFuzz::targets[target].run(
            reinterpret_cast<const std::uint8_t *>(input.constData()), std::size_t(input.size())));
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);

        QStringList texts;
        for (const QuorvelFuzz::Problem &p : problems) {
            texts << QStringLiteral("[%1] %2").arg(QLatin1String(p.check), p.text);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(texts.join(QStringLiteral("; "))));
    }
};

QUORVEL_TEST(TestFuzzRegress)
#include "tst_fuzzregress.moc"
