// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the message disposition notifications of RFC 3798: the
// machine-readable body of a notification and the translated sentence that
// tells a person what happened to the message.

#include <quorvel/mdn.h>

#include "util/headerwords_p.h"
#include "util/logging_p.h"
#include "util/translation_p.h"

#include <unistd.h>

namespace Quorvel
{
namespace MDN
{

namespace
{

// One row of the tables below. findRow() and keywordFor() are templates that reach a row through
// its members value and keyword, so every table type passed to them must have members of these
// names.
template<typename Enum> struct Keyword
{
    Enum value;
    const char *keyword;
};

// These keywords are protocol tokens of RFC 3798 that other mail programs parse, so they must stay
// untranslated and spelled as they are.
const Keyword<ActionMode> actionModes[] = {
    { ActionManual, "manual-action" },
    { ActionAutomatic, "automatic-action" },
};

const Keyword<SendingMode> sendingModes[] = {
    { SentManually, "MDN-sent-manually" },
    { SentAutomatically, "MDN-sent-automatically" },
};

const Keyword<DispositionModifier> dispositionModifiers[] = {
    { ModError, "error" },
    { ModWarning, "warning" },
    { ModSuperseded, "superseded" },
    { ModExpired, "expired" },
    { ModMailboxTerminated, "mailbox-terminated" },
};

// Like Keyword, with the English sentence for descriptionFor() added; the shared member names let
// the same lookup templates serve this table.
struct DispositionTypeRow
{
    DispositionType value;
    const char *keyword;
    const char *description;
};

// The sentence for TypeFailed points the reader to the "Failure:" field, which
// dispositionNotificationBodyContent() writes for that type; change the two together.
const DispositionTypeRow dispositionTypes[] = {
    { TypeDisplayed, "displayed",
        "The message sent on ${date} to ${to} with subject \"${subject}\" has been displayed. "
        "This is no guarantee that the message has been read or understood." },
    { TypeDeleted, "deleted",
        "The message sent on ${date} to ${to} with subject \"${subject}\" has been deleted unseen. "
        "This is no guarantee that the message will not be \"undeleted\" and nonetheless read later on." },
    { TypeDispatched, "dispatched",
        "The message sent on ${date} to ${to} with subject \"${subject}\" has been dispatched. "
        "This is no guarantee that the message will not be read later on." },
    { TypeProcessed, "processed",
        "The message sent on ${date} to ${to} with subject \"${subject}\" has been processed by some automatic "
        "means." },
    { TypeDenied, "denied",
        "The message sent on ${date} to ${to} with subject \"${subject}\" has been acted upon. "
        "The sender does not wish to disclose more details to you than that." },
    { TypeFailed, "failed",
        "Generation of a Message Disposition Notification for the message sent on ${date} to ${to} with subject "
        "\"${subject}\" failed. Reason is given in the Failure: header field below." },
};

// A value outside the table (an enum can hold any int) writes nothing.
template<typename Row, size_t N, typename Enum> const Row *findRow(const Row (&table)[N], Enum value)
{
    // The scan compares values and does not index by them, so the order of the rows is free and
    // need not follow the enum.
    for (const Row &row : table) {
        if (row.value == value) {
            return &row;
        }
    }
    return nullptr;
}

template<typename Row, size_t N, typename Enum> const char *keywordFor(const Row (&table)[N], Enum value)
{
    const Row *row = findRow(table, value);
    // An unknown value becomes an empty string, not a null pointer, so callers can append the
    // result unchecked; its place in the Disposition line is then left empty.
    return row ? row->keyword : "";
}

QByteArray hostName()
{
    // gethostname need not terminate a name that was cut off, so the last
    // byte is ours and always NUL.
    char buffer[256];
    // On failure the name is empty and the Reporting-UA line begins its value with "; ".
    if (gethostname(buffer, sizeof(buffer) - 1) != 0) {
        return QByteArray();
    }
    buffer[sizeof(buffer) - 1] = '\0';
    return QByteArray(buffer);
}

} // namespace

// Builds the fields one per line, each ended by a single LF. Empty recipients and an empty message
// id leave out their whole line, while Reporting-UA and Disposition are written in every case.
QByteArray dispositionNotificationBodyContent(const QString &recipient, const QByteArray &originalRecipient,
    const QByteArray &originalMessageId, DispositionType dispositionType, ActionMode actionMode,
    SendingMode sendingMode, const QList<DispositionModifier> &modifiers, const QString &failureText)
{
    QStringView reason(failureText);
    // The reason field adds its own line end below, so one at the end of the text is dropped:
    // "disk full\n" becomes "disk full".
    if (reason.endsWith(u'\n')) {
        reason.chop(1);
    }

    QByteArray result = "Reporting-UA: " + hostName() + "; Quorvel 6.0.1\n";
    if (!originalRecipient.isEmpty()) {
        // Written as passed in, without the "rfc822; " type that Final-Recipient gets, so the
        // caller has to supply the address type.
        result += "Original-Recipient: " + originalRecipient + '\n';
    }
    if (!recipient.isEmpty()) {
        result += "Final-Recipient: rfc822; " + encodeHeaderWords(recipient, QByteArrayLiteral("utf-8"), false) + '\n';
    }
    if (!originalMessageId.isEmpty()) {
        result += "Original-Message-ID: " + originalMessageId + '\n';
    }

    // For example, ActionManual, SentAutomatically and TypeDisplayed give "Disposition:
    // manual-action/MDN-sent-automatically; displayed".
    result += "Disposition: ";
    result += keywordFor(actionModes, actionMode);
    result += '/';
    result += keywordFor(sendingModes, sendingMode);
    result += "; ";
    result += keywordFor(dispositionTypes, dispositionType);
    // A slash opens the modifiers and commas part the rest: ModError and ModExpired after
    // "displayed" give "displayed/error,expired".
    for (qsizetype i = 0; i < modifiers.size(); ++i) {
        result += i == 0 ? '/' : ',';
        result += keywordFor(dispositionModifiers, modifiers.at(i));
    }
    result += '\n';

    // At most one reason field is written, the first that applies: TypeFailed wins over ModError,
    // and that over ModWarning. With none of them failureText is ignored.
    const char *reasonField = nullptr;
    if (dispositionType == TypeFailed) {
        reasonField = "Failure: ";
    } else if (modifiers.contains(ModError)) {
        reasonField = "Error: ";
    } else if (modifiers.contains(ModWarning)) {
        reasonField = "Warning: ";
    }
    if (reasonField) {
        result += reasonField + encodeHeaderWords(reason, QByteArrayLiteral("utf-8"), false) + '\n';
    }
    return result;
}

QString descriptionFor(DispositionType dispositionType, const QList<DispositionModifier> &modifiers)
{
    // The sentence depends on the disposition type alone.
    Q_UNUSED(modifiers)
    const DispositionTypeRow *row = findRow(dispositionTypes, dispositionType);
    // A value outside the table has no sentence to translate; the caller gets a null string and
    // the log names the number.
    if (!row) {
        qCWarning(QUORVEL_LOG) << "Quorvel::MDN::descriptionFor(): No such disposition type:" << int(dispositionType);
        return QString();
    }
    return Translation::translate(nullptr, row->description);
}

} // namespace MDN
} // namespace Quorvel
