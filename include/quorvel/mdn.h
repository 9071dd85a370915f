// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_MDN_H
#define QUORVEL_MDN_H

// Message disposition notifications (RFC 3798): the machine-readable body of
// a notification and the sentence that tells a person what happened.

#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace Quorvel
{
/// Message disposition notifications: the body of the notification part and
/// the text that explains it.
namespace MDN
{

// The enumerations have a fixed underlying type so that any int a caller
// casts to them is a valid value; values without a keyword write nothing.

/// Whether the disposition was taken by the user or by the program.
enum ActionMode : int {
    ActionManual = 0, ///< "manual-action"
    ActionAutomatic = 1, ///< "automatic-action"
};

/// Whether the user asked for this notification to be sent.
enum SendingMode : int {
    SentManually = 0, ///< "MDN-sent-manually"
    SentAutomatically = 1, ///< "MDN-sent-automatically"
};

/// What happened to the message.
enum DispositionType : int {
    TypeDisplayed = 0, ///< "displayed": shown to the user
    TypeDeleted = 1, ///< "deleted": deleted unseen
    TypeDispatched = 2, ///< "dispatched": printed, faxed or forwarded unseen
    TypeProcessed = 3, ///< "processed": handled by some automatic means
    TypeDenied = 4, ///< "denied": the recipient will not say more
    TypeFailed = 5, ///< "failed": no notification could be made; a Failure field says why
};

/// What else is to be said about the disposition; written after the type.
enum DispositionModifier : int {
    ModError = 0, ///< "error"; an Error field holds the failure text
    ModWarning = 1, ///< "warning"; a Warning field holds the failure text
    ModSuperseded = 2, ///< "superseded"
    ModExpired = 3, ///< "expired"
    ModMailboxTerminated = 4, ///< "mailbox-terminated"
};

/// The body of the message/disposition-notification part, one field per line,
/// each ended by LF. failureText (one final LF dropped) fills the Failure,
/// Error or Warning field that the type or the modifiers call for.
/// Reporting-UA names this host; the Original-Recipient, Final-Recipient and
/// Original-Message-ID fields are left out when their argument is empty.
/// recipient and failureText are RFC 2047 encoded in UTF-8 where needed, the
/// byte arguments written as given. Line ends inside them are not removed:
/// the caller must pass single-line values.
QUORVEL_EXPORT QByteArray dispositionNotificationBodyContent(const QString &recipient,
    const QByteArray &originalRecipient, const QByteArray &originalMessageId, DispositionType dispositionType,
    ActionMode actionMode, SendingMode sendingMode, const QList<DispositionModifier> &modifiers,
    const QString &failureText);

/// The translated sentence for dispositionType. The placeholders ${date},
/// ${to} and ${subject} stay in it for the caller to fill in. The modifiers
/// do not change it. Null for a type without a sentence.
/// Then the warning "Quorvel::MDN::descriptionFor(): No such disposition
/// type:" and the number is logged.
QUORVEL_EXPORT QString descriptionFor(
    DispositionType dispositionType, const QList<DispositionModifier> &modifiers = QList<DispositionModifier>());

} // namespace MDN
} // namespace Quorvel

#endif
