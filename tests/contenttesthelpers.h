// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TESTS_CONTENTTESTHELPERS_H
#define QUORVEL_TESTS_CONTENTTESTHELPERS_H

// This file contains the helpers of the content tests that make parsed nodes
// and messages from raw text.

#include <quorvel/content.h>

#include <QByteArray>
#include <QList>

#include <memory>

// A fresh node of the given class (Content, Message, NewsArticle) holding raw
// and parsed.
template<typename T = Quorvel::Content> std::unique_ptr<T> parsed(const QByteArray &raw)
{
    auto node = std::make_unique<T>();
    node->setContent(raw);
    node->parse();
    return node;
}

inline std::unique_ptr<Quorvel::Message> parsedMessage(const QByteArray &raw)
{
    return parsed<Quorvel::Message>(raw);
}

// The field names of the node's headers, in their order.
inline QList<QByteArray> fieldNames(const Quorvel::Content *node)
{
    QList<QByteArray> names;
    const auto headers = node->headers();
    for (const Quorvel::Headers::Base *header : headers) {
        names.append(QByteArray(header->type()));
    }
    return names;
}

#endif
