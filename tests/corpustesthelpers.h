// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TESTS_CORPUSTESTHELPERS_H
#define QUORVEL_TESTS_CORPUSTESTHELPERS_H

// This file contains the rows of a data-driven test over the messages of
// the shared corpus, and reading one of them.

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTest>

// One row per *.eml file below the shared corpus's eml/ folder, named by its
// path there, with the column "path"; false when the corpus is not there
// (the caller skips then).
inline bool addCorpusMessageRows()
{
    QTest::addColumn<QString>("path");
    const QString corpus = QStringLiteral(QUORVEL_SHARED_DIR "/corpus/eml");
    if (!QFileInfo::exists(corpus)) {
        return false;
    }
    QStringList files;
    QDirIterator it(corpus, { QStringLiteral("*.eml") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    files.sort();
    for (const QString &path : std::as_const(files)) {
        QTest::newRow(qPrintable(path.mid(corpus.size() + 1))) << path;
    }
    return true;
}

// The message at path with LF line ends; empty when it cannot be read.
inline QByteArray readCorpusMessage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QByteArray raw = file.readAll();
    raw.replace("\r\n", "\n");
    return raw;
}

#endif
