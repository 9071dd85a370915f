#include "util/uniquetoken_p.h"

#include <quorvel/utils.h>

#include <QCoreApplication>
#include <QRandomGenerator>

#include <ctime>

namespace Quorvel
{

QByteArray uniqueToken()
{
    // No lower-case w, for the sake of tokens written by older versions.
    static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr int alphabetSize = int(sizeof(alphabet)) - 1;

    // The random parts come from the system-seeded generator: an unseeded
    // rand() repeats its sequence in every process, so two programs started
    // in the same second would make the same tokens.
    QRandomGenerator *random = QRandomGenerator::global();
    const qint32 seconds = qint32(quint32(std::time(nullptr)));
    const qint32 divisor = qint32(random->bounded(1000)) + 1;
    const quint32 pid = quint32(quint64(QCoreApplication::applicationPid()));
    const quint32 number = pid + quint32(seconds / divisor);

    QByteArray token = QByteArray::number(number);
    token.reserve(token.size() + 11);
    token.append('.');
    for (int i = 0; i < 10; ++i) {
        token.append(alphabet[random->bounded(alphabetSize)]);
    }
    return token;
}

QByteArray multiPartBoundary()
{
    return QByteArrayLiteral("nextPart") + uniqueToken();
}

QByteArray CRLFtoLF(const QByteArray &data)
{
    qsizetype pos = data.indexOf("\r\n");
    if (pos < 0) {
        return data;
    }
    QByteArray result;
    result.reserve(data.size() - 1);
    qsizetype from = 0;
    while (pos >= 0) {
        result.append(data.constData() + from, pos - from);
        result.append('\n');
        from = pos + 2;
        pos = data.indexOf("\r\n", from);
    }
    result.append(data.constData() + from, data.size() - from);
    return result;
}

QByteArray CRLFtoLF(const char *data)
{
    return CRLFtoLF(QByteArray(data));
}

QByteArray LFtoCRLF(const QByteArray &data)
{
    const qsizetype first = data.indexOf('\n');
    if (first < 0 || (first > 0 && data.at(first - 1) == '\r')) {
        return data;
    }
    const qsizetype count = data.count('\n');
    QByteArray result;
    result.reserve(data.size() + count);
    qsizetype from = 0;
    for (qsizetype pos = first; pos >= 0; pos = data.indexOf('\n', from)) {
        result.append(data.constData() + from, pos - from);
        result.append("\r\n", 2);
        from = pos + 1;
    }
    result.append(data.constData() + from, data.size() - from);
    return result;
}

} // namespace Quorvel
