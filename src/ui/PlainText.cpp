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
    constexpr QChar kNoBreakSpace(0x00A0);
    constexpr QChar kWordJoiner(0x2060);
    QString out;
    out.reserve(path.size() + path.size() / 4);
    for (const QChar c : path) {
        if (c == QLatin1Char(' ')) {
            out += kNoBreakSpace;
            continue;
        }
        out += c;
        // Text layout may break after these; the joiner forbids it.
        if (c == QLatin1Char('/') || c == QLatin1Char('-') || c == QChar(0x2010))
            out += kWordJoiner;
    }
    return out;
}

} // namespace PlainText
