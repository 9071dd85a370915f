// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the lookup of the library's texts in the catalogue that
// the application installs, and the one-pass substitution of "%n" arguments.

#include "util/translation_p.h"

#include <QCoreApplication>

namespace Quorvel
{
namespace Translation
{

// The catalogue is whatever QTranslator the application installs: the
// library's domain serves as the translation context and a text's own
// context as the disambiguation, so one catalogue file holds all of them.
// QCoreApplication::translate hands back the source text when nothing
// matches, and also when there is no application object yet.
QString translate(const char *context, const char *text)
{
    return QCoreApplication::translate(domain, text, context);
}

QString translate(const char *context, const char *text, std::initializer_list<QStringView> arguments)
{
    return substituteArguments(translate(context, text), arguments);
}

QString substituteArguments(QStringView pattern, std::initializer_list<QStringView> arguments)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const qsizetype count = qsizetype(arguments.size());
    QString result;
    result.reserve(pattern.size());
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c != u'%' || i + 1 >= pattern.size() || !isDigit(pattern.at(i + 1))) {
            result.append(c);
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        int number = 0;
        while (end < pattern.size() && end - i <= 2 && isDigit(pattern.at(end))) {
            number = number * 10 + (pattern.at(end).unicode() - u'0');
            ++end;
        }
        if (number >= 1 && number <= count) {
            result.append(arguments.begin()[number - 1]);
        } else {
            result.append(pattern.mid(i, end - i));
        }
        i = end;
    }
    return result;
}

} // namespace Translation
} // namespace Quorvel
