// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainText.h"

#include <QTextDocument>

namespace PlainText {

QString toolTip(const QString& text)
{
    // A tool tip has no format of its own: only wrapping the escaped text in
    // markup keeps Qt from reading the text itself as markup. Line breaks stay.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped()
        + QStringLiteral("</p>");
}

QString unbrokenPath(const QString& path)
{
    // Nothing is put inside the path: a path copied from the window must be
    // the file's. The label that shows it keeps it whole by other means.
    return kUnbrokenStart + path + kUnbrokenEnd;
}

} // namespace PlainText
