// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of MaildirLister: cur/ and new/, the flags
// of file names, what is left out, and folders that are no maildir.

#include "testregistry.h"

#include <quorvel/mailboxes.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace
{

// Writes a small fixed message to path. The folder must exist already, since QFile makes none;
// false means that the file could not be opened or that nothing was written.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("Subject: x\n\nbody\n") > 0;
}

} // namespace

// Each test builds its maildir in a QTemporaryDir of its own, so no test sees the files of
// another.
class TestMaildirLister : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsCurThenNewWithFlags()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        QVERIFY(QDir(root).mkpath(QStringLiteral("cur")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("new")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("tmp")));
        // A folder inside cur/ is no message, so it has no row among the expected ones.
        QVERIFY(QDir(root).mkpath(QStringLiteral("cur/sub.folder")));
        QVERIFY(touch(root + QStringLiteral("/cur/1700000002.M1P1.host:2,FS")));
        // Made after 1700000002 but expected before it: the rows follow the names, not the order
        // in which the files were made.
        QVERIFY(touch(root + QStringLiteral("/cur/1700000001.M1P1.host:2,")));
        QVERIFY(touch(root + QStringLiteral("/cur/1700000003.host:2,DRST")));
        // The leading dot is what leaves this one out; its flag part is as good as those of the
        // listed files.
        QVERIFY(touch(root + QStringLiteral("/cur/.hidden:2,S")));
        QVERIFY(touch(root + QStringLiteral("/new/1700000004.host")));
        // With ":1," instead of ":2," there are no flags to take: the whole name stays the unique
        // name.
        QVERIFY(touch(root + QStringLiteral("/new/1700000000.host:1,x")));
        QVERIFY(touch(root + QStringLiteral("/tmp/1700000005.host")));
        QVERIFY(touch(root + QStringLiteral("/elsewhere")));
        // A link's target is looked up from the folder that holds the link, so this one leads to
        // the file root/elsewhere and is listed.
        QCOMPARE(::symlink("../elsewhere", QFile::encodeName(root + QStringLiteral("/new/1700000006.link")).constData()), 0);
        // This link leads to nothing: it is left out, and list() still succeeds.
        QCOMPARE(::symlink("../missing", QFile::encodeName(root + QStringLiteral("/new/1700000007.broken")).constData()), 0);

        Quorvel::MaildirLister lister(root);
        QList<Quorvel::MaildirEntry> entries;
        QVERIFY2(lister.list(entries), qPrintable(lister.errorString()));
        QVERIFY(!lister.hasError());
        QStringList rows;
        // Paths are cut to the part below root, because the temporary folder's name differs from
        // run to run.
        for (const Quorvel::MaildirEntry &entry : entries) {
            QVERIFY(entry.path.startsWith(root + QLatin1Char('/')));
            rows.append(entry.path.mid(root.size() + 1) + QLatin1Char('|') + entry.uniqueName + QLatin1Char('|')
                + entry.flags + QLatin1Char('|') + (entry.isNew ? QLatin1Char('N') : QLatin1Char('C')));
        }
        // The entries of cur/ come before those of new/, so 1700000000 in new/ follows 1700000003
        // in cur/; within each folder the names ascend.
        const QStringList expected {
            QStringLiteral("cur/1700000001.M1P1.host:2,|1700000001.M1P1.host||C"),
            QStringLiteral("cur/1700000002.M1P1.host:2,FS|1700000002.M1P1.host|FS|C"),
            QStringLiteral("cur/1700000003.host:2,DRST|1700000003.host|DRST|C"),
            QStringLiteral("new/1700000000.host:1,x|1700000000.host:1,x||N"),
            QStringLiteral("new/1700000004.host|1700000004.host||N"),
            QStringLiteral("new/1700000006.link|1700000006.link||N"),
        };
        QCOMPARE(rows, expected);
        // The indexes rest on the order just compared: 1 is the file with FS, 0 the one whose flag
        // part is empty.
        QVERIFY(entries.at(1).hasFlag('F'));
        QVERIFY(entries.at(1).hasFlag('S'));
        QVERIFY(!entries.at(1).hasFlag('R'));
        QVERIFY(!entries.at(0).hasFlag('S'));
    }

    // A missing cur/ neither fails list() nor hides what new/ holds.
    void onlyNewIsAMaildir()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("new")));
        QVERIFY(touch(dir.path() + QStringLiteral("/new/1.host")));
        Quorvel::MaildirLister lister(dir.path());
        QList<Quorvel::MaildirEntry> entries;
        QVERIFY(lister.list(entries));
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries.at(0).isNew);
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("sub"); // made below the temporary folder first, when not empty
        QTest::addColumn<QString>("path"); // below the temporary folder
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << QString() << QStringLiteral("nothing") << QStringLiteral("No such file");
        QTest::newRow("a file") << QString() << QStringLiteral("file") << QStringLiteral("is not a folder");
        QTest::newRow("no cur or new") << QStringLiteral("box/tmp") << QStringLiteral("box")
                                       << QStringLiteral("is a folder but not a maildir");
        QTest::newRow("unreadable cur") << QStringLiteral("box/cur") << QStringLiteral("box")
                                        << QStringLiteral("cannot read the folder");
    }
    void unreadable()
    {
        QFETCH(QString, sub);
        QFETCH(QString, path);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(touch(dir.filePath(QStringLiteral("file"))));
        if (!sub.isEmpty()) {
            QVERIFY(QDir(dir.path()).mkpath(sub));
        }
        const QString cur = dir.filePath(QStringLiteral("box/cur"));
        const bool lockCur = QTest::currentDataTag() == QLatin1String("unreadable cur");
        if (lockCur) {
            QVERIFY(QFile::setPermissions(cur, QFileDevice::WriteOwner));
            // The superuser may read a folder whatever its mode, so the failure cannot be brought
            // about then. The mode is put back first, as QSKIP leaves the function.
            if (::access(QFile::encodeName(cur).constData(), R_OK) == 0) {
                QFile::setPermissions(cur, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                QSKIP("running as a user that may read any folder");
            }
        }
        Quorvel::MaildirLister lister(dir.filePath(path));
        QList<Quorvel::MaildirEntry> entries;
        const bool listed = lister.list(entries);
        // Put back before the checks: a failing QVERIFY returns at once, and QTemporaryDir must be
        // able to read cur/ to remove it.
        if (lockCur) {
            QFile::setPermissions(cur, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QVERIFY(!listed);
        QVERIFY(lister.hasError());
        QVERIFY(entries.isEmpty());
        QVERIFY2(lister.errorString().contains(error), qPrintable(lister.errorString()));
    }
};

QUORVEL_TEST(TestMaildirLister)

#include "tst_maildirlister.moc"
