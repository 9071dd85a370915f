// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERS_H
#define QUORVEL_HEADERS_H

// This file contains no declarations of its own: it includes every header
// family (one public header each), so that code written against the one
// header of all header classes builds unchanged.

#include <quorvel/headerbase.h>
#include <quorvel/textheaders.h>
#include <quorvel/tokenheaders.h>
#include <quorvel/parametrizedheader.h>
#include <quorvel/mimeheaders.h>
#include <quorvel/addressheaders.h>
#include <quorvel/identheaders.h>
#include <quorvel/dateheader.h>
#include <quorvel/newsheaders.h>

#include <quorvel/quorvel_export.h>
#include <quorvel/types.h>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>

#endif
