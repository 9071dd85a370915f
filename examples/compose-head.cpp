// SPDX-License-Identifier: LGPL-2.1-or-later

// Makes a message with a non-ASCII subject and prints its assembled head:
// the subject becomes an RFC 2047 encoded word and long lines are folded.

#include <quorvel/content.h>
#include <quorvel/headers.h>

#include <cstdio>

int main()
{
    Quorvel::Message message;
    message.header<Quorvel::Headers::Subject>(true)->fromUnicodeString(
        QStringLiteral("Grüße aus Köln: the minutes of Tuesday's meeting, the budget, and the plan for spring"),
        "utf-8");
    message.header<Quorvel::Headers::Organization>(true)->fromUnicodeString(QStringLiteral("Ostrand Velt"), "utf-8");
    auto *comment = new Quorvel::Headers::Generic("X-Comment");
    comment->fromUnicodeString(QStringLiteral("A plain header that is long enough to need folding, because it goes on, "
                                              "and on, past seventy-eight characters; then it stops."),
        "us-ascii");
    message.appendHeader(comment);
    message.assemble();
    std::fwrite(message.head().constData(), 1, static_cast<size_t>(message.head().size()), stdout);
    return 0;
}
