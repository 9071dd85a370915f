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
namespace MDN
{

// The enumerations have a fixed underlying type so that any int a caller
// casts to them is a valid value; values without a keyword write nothing.

/// Whether the disposition was taken by the user or by the program.
enum ActionMode : int {
    ActionManual = 0,
    ActionAutomatic = 1,
};

/// Whether the user asked for this notification to be sent.
enum SendingMode : int {
    SentManually = 0,
    SentAutomatically = 1,
};

/// What happened to the message.
enum DispositionType : int {
    TypeDisplayed = 0,
    TypeDeleted = 1,
    TypeDispatched = 2,
    TypeProcessed = 3,
    TypeDenied = 4,
    TypeFailed = 5,
};

enum DispositionModifier : int {
    ModError = 0,
    ModWarning = 1,
    ModSuperseded = 2,
    ModExpired = 3,
    ModMailboxTerminated = 4,
};

/// The body of the message/disposition-notification part, one field per line,
/// each ended by LF. failureText (one final LF dropped) fills the Failure,
/// Error or Warning field that the type or the modifiers call for.
QUORVEL_EXPORT QByteArray dispositionNotificationBodyContent(const QString &recipient,
    const QByteArray &originalRecipient, const QByteArray &originalMessageId, DispositionType dispositionType,
    ActionMode actionMode, SendingMode sendingMode, const QList<DispositionModifier> &modifiers,
    const QString &failureText);

/// The translated sentence for dispositionType. The placeholders ${date},
/// ${to} and ${subject} stay in it for the caller to fill in. The modifiers
/// do not change it. Null for a type without a sentence.
QUORVEL_EXPORT QString descriptionFor(
    DispositionType dispositionType, const QList<DispositionModifier> &modifiers = QList<DispositionModifier>());

} // namespace MDN
} // namespace Quorvel

#endif
