// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShownText.h"

#include <QTextDocument>
#include <QVariant>

QString textAsDrawn(const QString& shown)
{
    // Text that Qt::mightBeRichText takes for plain is drawn as it is; only text that looks like
    // markup goes through a QTextDocument to get the words a tool tip would show.
    if (!Qt::mightBeRichText(shown))
        return shown;
    QTextDocument document;
    document.setHtml(shown);
    return document.toPlainText();
}

::testing::AssertionResult showsPlainText(const QModelIndex& index, const QString& text)
{
    if (!index.isValid())
        return ::testing::AssertionFailure() << "no row";
    const QString display = index.data(Qt::DisplayRole).toString();
    if (display != text)
        return ::testing::AssertionFailure() << "the row shows \"" << display.toStdString()
                                             << "\" for \"" << text.toStdString() << "\"";
    // The tip is checked only when one is set and not empty, and its drawn form need only contain
    // the text. A tip holding the raw "Bob <b>&amp;</b>" draws as "Bob &", which lacks that text,
    // so the check fails.
    const QVariant tip = index.data(Qt::ToolTipRole);
    if (tip.isValid() && !tip.toString().isEmpty()) {
        const QString drawn = textAsDrawn(tip.toString());
        if (!drawn.contains(text))
            return ::testing::AssertionFailure() << "the tool tip shows \"" << drawn.toStdString()
                                                 << "\" for \"" << text.toStdString() << "\"";
    }
    return ::testing::AssertionSuccess();
}
