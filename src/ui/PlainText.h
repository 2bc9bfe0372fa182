// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Device text shown where Qt guesses the format (tool tips, labels left at
// Qt::AutoText): a text that looks like HTML would be drawn as rich text, so a
// contact named "<b>Party</b>" would show bold and an <img> would load.
namespace PlainText {

// `text` as a tool tip that shows it as it stands, tags and all.
QString toolTip(const QString& text);

// A local path for a message that wraps: a line may break before or after
// it, never inside it (its spaces, slashes and hyphens are no break
// opportunities any more); it reads and copies as the same characters but
// for its spaces, which become no-break spaces.
QString unbrokenPath(const QString& path);

} // namespace PlainText
