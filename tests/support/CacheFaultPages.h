// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

#include "FailingCacheFolder.h"
#include "QELDeviceCategoryContentView.h"
#include "QELDeviceDataCategoryCouldNotBeReadView.h"

// Loads a backup-derived view with the computer's cache folder full and then
// read-only: each time the database could not be copied out, which is the
// folder's fault and must be said with the folder and the cause on the
// could-not-be-read page, never as an empty category, and with no copy on
// offer. `load` makes and loads the view and returns an owning pointer to it.
// Where no such folder can be made the caller's test is skipped.
template <typename Load> void expectTheCacheFolderBlamedWhenFullOrReadOnly(Load load)
{
    QTemporaryDir caches;
    ASSERT_TRUE(caches.isValid());
    const bool made =
        FailingCacheFolder::forEachFault(caches.path(), [&](const QString& cache, bool full) {
            SCOPED_TRACE(full ? "full" : "read-only");
            auto view = load();
            ASSERT_TRUE(view->loadFailed());
            ASSERT_NE(view->couldNotBeReadPageView(), nullptr);
            const QString said = view->couldNotBeReadPageView()->descriptionLabel()->text();
            EXPECT_TRUE(
                said.startsWith(QStringLiteral("This category could not be read. ")
                                + (full ? QStringLiteral("The disk holding ") + cache : cache)))
                << said.toStdString();
            EXPECT_TRUE(said.endsWith(full ? QStringLiteral(" is full.")
                                           : QStringLiteral(" cannot be written.")))
                << said.toStdString();
            EXPECT_FALSE(view->answers(QELDeviceCategoryContentView::Copy));
        });
    if (!made)
        GTEST_SKIP() << FailingCacheFolder::kNotReady;
}
