// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CLI_HTMLTEXT_H
#define QUORVEL_CLI_HTMLTEXT_H

// This file contains htmlToText(), which turns the HTML of an HTML-only
// message into plain text for the text command. It is a reader's view, not
// a renderer: tags go, entities are decoded, block elements and <br> become
// line breaks, and what a browser never shows (scripts, styles, comments,
// the head) is left out.

#include <QString>

namespace QuorvelCli
{

/// The text of html. Runs of white space become one blank, as a browser
/// shows them, except inside <pre>; there are no more than two line breaks
/// in a row and none at the start. One pass over the input, so any input
/// costs linear time; unclosed tags, comments and entities are read to the
/// end of the input without error.
QString htmlToText(const QString &html);

} // namespace QuorvelCli

#endif
