// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "ToolRun.h"

// The demo device's files as the tests of orvane-inspect damage them: the
// device written once for a suite, copies of its files made one by one, and
// the tool run over such a copy.
class DemoDeviceCopies {
public:
    // Writes the demo device; whether the tool wrote it whole.
    bool write()
    {
        QProcess tool;
        tool.start(QStringLiteral(ORVANE_DEMO_DEVICE_TOOL), {root()});
        return tool.waitForFinished(120000) && tool.exitStatus() == QProcess::NormalExit
            && tool.exitCode() == 0;
    }

    // The demo device's folder.
    QString root() const { return m_dir.path() + QStringLiteral("/demo"); }

    // A file inside the demo device.
    QString file(const char* relative) const
    {
        return root() + QLatin1Char('/') + QLatin1String(relative);
    }

    // A folder holding a copy of `source` alone, with its companions; the
    // copy's path, empty when it could not be made.
    static QString copyInto(const QString& source, const QString& folder)
    {
        const QString target = folder + QLatin1Char('/') + QFileInfo(source).fileName();
        if (!QDir().mkpath(folder) || !QFile::copy(source, target))
            return QString();
        for (const char* companion : {"-wal", "-shm"}) {
            if (QFileInfo::exists(source + QLatin1String(companion)))
                QFile::copy(source + QLatin1String(companion), target + QLatin1String(companion));
        }
        return target;
    }

    // orvane-inspect's `subcommand` over `folder`.
    static ToolRun inspect(const char* subcommand, const QString& folder)
    {
        return runTool(QStringLiteral(ORVANE_INSPECT_PATH), {QLatin1String(subcommand), folder},
                       QProcessEnvironment(), 60000);
    }

private:
    QTemporaryDir m_dir;
};

// A suite of tests, one per `Param`, over the demo device written once for
// the suite.
template <typename Param> class DemoDeviceSuite : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite()
    {
        s_demo = new DemoDeviceCopies;
        s_demoWritten = s_demo->write();
    }
    static void TearDownTestSuite()
    {
        delete s_demo;
        s_demo = nullptr;
    }

    static QString demoFile(const char* file) { return s_demo->file(file); }

    static ToolRun inspect(const char* subcommand, const QString& folder)
    {
        return DemoDeviceCopies::inspect(subcommand, folder);
    }

    static inline DemoDeviceCopies* s_demo = nullptr;
    static inline bool s_demoWritten = false;
};
