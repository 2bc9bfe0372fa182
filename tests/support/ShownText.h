// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QModelIndex>
#include <QString>

// Device text that looks like markup ("Bob <b>&amp;</b>") as a list shows it:
// the row's text is the text itself, and its tool tip, as Qt draws it, reads
// the same. Names hostile texts in the failure.
::testing::AssertionResult showsPlainText(const QModelIndex& index, const QString& text);

// What a tool tip (or a label left at Qt::AutoText) shows of `shown`.
QString textAsDrawn(const QString& shown);
