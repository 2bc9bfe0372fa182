// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

// A picture of a page as a test leaves it, for a person to look at: written
// as <name>.png into the folder ORVANE_VIEW_SHOTS names (run the test under
// xvfb-run with QT_QPA_PLATFORM=xcb to see it as a window shows it), nothing
// without it.
inline void saveViewShot(QWidget* page, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVANE_VIEW_SHOTS");
    if (folder.isEmpty() || !page)
        return;
    QDir().mkpath(folder);
    page->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}
