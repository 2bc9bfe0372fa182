// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Device text shown where Qt guesses the format (tool tips, labels left at
// Qt::AutoText): a text that looks like HTML would be drawn as rich text, so a
// contact named "<b>Party</b>" would show bold and an <img> would load.
namespace PlainText {

// `text` as a tool tip that shows it as it stands, tags and all.
QString toolTip(const QString& text);

// A local path for a message that wraps: the path as it is, its characters
// untouched, set between the two marks of a directional isolate (U+2068,
// U+2069). An ElidedLabel shows the text without the marks and never breaks
// a line inside what they hold; what is shown and read is the real path.
QString unbrokenPath(const QString& path);
// The marks unbrokenPath() sets around a path.
inline constexpr QChar kUnbrokenStart(0x2068);
inline constexpr QChar kUnbrokenEnd(0x2069);

} // namespace PlainText
