// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the roundtrip subcommand, which parses each message,
// writes it back unchanged and shows the first byte where the output differs
// from the input.

#include "commands.h"
#include "common.h"

#include <quorvel/content.h>
#include <quorvel/utils.h>

#include <algorithm>

namespace QuorvelCli
{

namespace
{

// How much of a long line is shown around the first difference.
constexpr qsizetype ContextBefore = 60;
constexpr qsizetype ContextAfter = 60;

// Gives the line that holds offset, quoted and cut to a window around it. An offset at or past the
// end yields an unquoted marker, which cannot be mistaken for message bytes.
QByteArray lineAround(const QByteArray &data, qsizetype offset)
{
    if (offset >= data.size()) {
        return "(end of data)";
    }
    // The search starts one byte before offset, so a difference on a LF shows the line which that
    // LF ends. Offset 0 is handled apart because lastIndexOf() takes -1 as the last byte.
    const qsizetype lineStart = offset == 0 ? 0 : data.lastIndexOf('\n', offset - 1) + 1;
    qsizetype lineEnd = data.indexOf('\n', offset);
    if (lineEnd < 0) {
        lineEnd = data.size();
    }
    // For offset 200 in a line spanning 100 to 400 this gives 140 to 260, with dots on both sides.
    const qsizetype from = std::max(lineStart, offset - ContextBefore);
    const qsizetype to = std::min(lineEnd, offset + ContextAfter);
    QByteArray shown;
    if (from > lineStart) {
        shown += "...";
    }
    shown += '"' + printableBytes(data.mid(from, to - from)) + '"';
    if (to < lineEnd) {
        shown += "...";
    }
    return shown;
}

MessageResult runRoundtrip(const RawMessage &raw)
{
    MessageResult result;
    // Offsets and line numbers below count in this LF form, so for CRLF input they fall short of
    // the file's own offset by one per earlier line end.
    const QByteArray input = Quorvel::CRLFtoLF(raw.bytes);
    Quorvel::Message message;
    message.setContent(input);
    message.parse();
    const QByteArray output = message.encodedContent(false);
    if (output == input) {
        return result;
    }
    const auto mismatch = std::mismatch(input.cbegin(), input.cend(), output.cbegin(), output.cend());
    const qsizetype offset = mismatch.first - input.cbegin();
    const qsizetype line = std::count(input.cbegin(), input.cbegin() + offset, '\n') + 1;
    result.failed = true;
    result.out += printable(raw.label) + ": differs at offset " + QByteArray::number(offset) + ", line "
        + QByteArray::number(line) + '\n';
    result.out += "  input:  " + lineAround(input, offset) + '\n';
    result.out += "  output: " + lineAround(output, offset) + '\n';
    return result;
}

} // namespace

Command roundtripCommand()
{
    return Command {
        QStringLiteral("roundtrip"),
        QStringLiteral("check that parsing and writing back changes no byte"),
        QStringLiteral("Parses each message and writes it back as it was read (no header is\n"
                       "rewritten), then compares the result with the message, its CRLF line\n"
                       "ends taken as LF. Prints nothing for a message that comes back\n"
                       "unchanged. For one that differs it prints the first difference: the byte\n"
                       "offset (from 0) and line (from 1), then the line of the input and of the\n"
                       "output around it, with bytes outside printable ASCII as \\xHH; and the\n"
                       "exit status becomes 1."),
        [](QCommandLineParser &) {},
        [](const QCommandLineParser &, const CommandContext &, MessageJob &job, QString &) {
            // Each report carries its message's label, so the batch flag in the context is not
            // needed here.
            job = [](const RawMessage &raw) { return runRoundtrip(raw); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
