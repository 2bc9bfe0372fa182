// SPDX-License-Identifier: GPL-3.0-or-later
// The program with its cache folder on a full disk: the OpenGL library's
// shader cache is a file mapped into memory, and a write into it on a full
// disk ends the process (SIGBUS) inside a repaint. The program turns the
// graphics caches off where their disk is full or cannot be written, and
// lives on; where the disk is fine, nothing is turned off.
#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "AppDelegateFixture.h"
#include "GraphicsDiskCaches.h"
#include "SimulatedDeviceBuilder.h"
#include "SmallDisk.h"

namespace {

// Sets (or removes) an environment variable for the test's life.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value, bool set = true)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// The messages logged on this thread while it lives.
class LogCapture {
public:
    explicit LogCapture(QStringList* lines)
    {
        s_lines = lines;
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (s_lines)
            s_lines->append(text);
    }
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

// The variables turnOffWhereUnsafe() may set, cleared for a case and put back after it.
struct CacheVariables {
    ScopedVariable disable{"MESA_SHADER_CACHE_DISABLE", {}, false};
    ScopedVariable oldDisable{"MESA_GLSL_CACHE_DISABLE", {}, false};
    ScopedVariable dir{"MESA_SHADER_CACHE_DIR", {}, false};
    ScopedVariable oldDir{"MESA_GLSL_CACHE_DIR", {}, false};
    ScopedVariable nvidia{"__GL_SHADER_DISK_CACHE", {}, false};
};

// A cache folder on a disk that is full (a few KiB left, less than a mapped
// cache file grows by), read-only, or roomy: what the program turns off.
TEST(GraphicsDiskCaches, AreTurnedOffWhereTheirDiskIsFullOrReadOnlyAndOnlyThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        qint64 diskBytes;
        qint64 leftFree; // -1: not filled
        bool readOnly;
        bool turnedOff;
    };
    const Case cases[] = {
        {"a full disk, some KiB left", 8LL << 20, 48 << 10, false, true},
        {"a nearly full disk, 10 MiB left", 24LL << 20, 10LL << 20, false, true},
        {"a read-only disk", 96LL << 20, -1, true, true},
        {"a roomy disk", 96LL << 20, -1, false, false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(dir.filePath(QStringLiteral("disk%1").arg(++number)), c.diskBytes);
        if (!disk.mounted())
            GTEST_SKIP() << SmallDisk::kNotMounted;
        if (c.leftFree >= 0) {
            ASSERT_TRUE(disk.fillLeaving(c.leftFree));
        }
        if (c.readOnly) {
            ASSERT_TRUE(disk.makeReadOnly());
        }
        CacheVariables variables;
        ScopedVariable cache("XDG_CACHE_HOME", QFile::encodeName(disk.path()));
        // The library's folder is below the cache folder, not there yet.
        EXPECT_TRUE(GraphicsDiskCaches::folders().contains(disk.path()
                                                           + QStringLiteral("/mesa_shader_cache")));
        const QString why = GraphicsDiskCaches::turnOffWhereUnsafe();
        EXPECT_EQ(!why.isEmpty(), c.turnedOff) << why.toStdString();
        EXPECT_EQ(qgetenv("MESA_SHADER_CACHE_DISABLE"),
                  c.turnedOff ? QByteArray("true") : QByteArray());
        EXPECT_EQ(qgetenv("__GL_SHADER_DISK_CACHE"), c.turnedOff ? QByteArray("0") : QByteArray());
    }

    // What the user set does not keep a cache on a full disk: the library's
    // own folder, named by the user, is the one looked at, and a cache the
    // user turned on by name is turned off all the same, the log naming the
    // setting that was overridden.
    SmallDisk full(dir.filePath(QStringLiteral("user")), 8LL << 20);
    ASSERT_TRUE(full.mounted());
    ASSERT_TRUE(full.fillLeaving(16 << 10));
    struct UserCase {
        const char* name;
        const char* variable;
        const char* value;
        bool overridden;
    };
    const UserCase userCases[] = {
        {"the cache turned on by name", "MESA_SHADER_CACHE_DISABLE", "false", true},
        {"the cache turned on as 0", "MESA_SHADER_CACHE_DISABLE", "0", true},
        {"the cache turned on by its older name", "MESA_GLSL_CACHE_DISABLE", "false", true},
        {"the driver's cache turned on", "__GL_SHADER_DISK_CACHE", "1", true},
        {"the cache already turned off", "MESA_SHADER_CACHE_DISABLE", "true", false},
    };
    for (const UserCase& c : userCases) {
        SCOPED_TRACE(c.name);
        CacheVariables variables;
        ScopedVariable cache("XDG_CACHE_HOME", QFile::encodeName(dir.path()));
        ScopedVariable chosen(c.variable, c.value);
        ScopedVariable folder("MESA_SHADER_CACHE_DIR", QFile::encodeName(full.path()));
        QStringList logged;
        LogCapture capture(&logged);
        const QString why = GraphicsDiskCaches::turnOffWhereUnsafe();
        EXPECT_TRUE(why.contains(full.path())) << why.toStdString();
        EXPECT_EQ(qgetenv("MESA_SHADER_CACHE_DISABLE"), QByteArray("true"));
        EXPECT_EQ(qgetenv("__GL_SHADER_DISK_CACHE"), QByteArray("0"));
        const QString line = logged.filter(QStringLiteral("turned off for this run")).join('\n');
        EXPECT_FALSE(line.isEmpty()) << logged.join('\n').toStdString();
        EXPECT_EQ(line.contains(QStringLiteral("%1=%2 overridden")
                                    .arg(QLatin1String(c.variable), QLatin1String(c.value))),
                  c.overridden)
            << line.toStdString();
    }
}

// Waits for `text` in what `program` says (both channels merged) while it
// runs; false when it ended or the limit passed first.
bool waitForOutput(QProcess& program, QByteArray* output, const QByteArray& text, int limitMs)
{
    QElapsedTimer limit;
    limit.start();
    while (!output->contains(text)) {
        if (program.state() == QProcess::NotRunning || limit.elapsed() > limitMs)
            return false;
        program.waitForReadyRead(50);
        *output += program.readAll();
    }
    return true;
}

// The real program on a real X server (software OpenGL, whose shader cache
// is mapped), its cache folder on a full disk: it reads the device, shows
// its content and keeps drawing until it is told to end. Without the caches
// turned off it ends with SIGBUS once the window draws the page.
TEST(FullCacheDisk, TheProgramReadsTheDeviceAndLivesOn)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb here: the program's OpenGL drawing needs an X server";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SmallDisk disk(dir.filePath(QStringLiteral("cache")), 8LL << 20);
    if (!disk.mounted())
        GTEST_SKIP() << SmallDisk::kNotMounted;
    // Full to the last block, as a disk that filled up in use.
    ASSERT_TRUE(disk.fillLeaving(0));

    // Xvfb names the display it took on its standard output.
    QProcess server;
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray display;
    ASSERT_TRUE(waitForOutput(server, &display, "\n", 60000)) << "Xvfb did not start";
    display = display.trimmed();

    SimulatedDeviceBuilder phone(dir.filePath(QStringLiteral("phone")));
    phone.udid(QStringLiteral("full-cache-phone"))
        .deviceClass(QStringLiteral("iPhone"))
        .deviceName(QStringLiteral("Cache Phone"))
        .productType(QStringLiteral("iPhone10,4"))
        .productVersion(QStringLiteral("17.2"))
        .afcFile(QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb"),
                 mediaLibraryBytes(dir.path(), 3));
    const QString device = phone.build();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), disk.path());
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("ORVANE_SIMULATED_DEVICES"), device);
    for (const char* name :
         {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR",
          "MESA_GLSL_CACHE_DIR", "WAYLAND_DISPLAY", "QT_XCB_GL_INTEGRATION", "QT_LOGGING_RULES",
          "ORVANE_QUIT_AFTER_MS", "__GL_SHADER_DISK_CACHE"})
        environment.remove(QString::fromLatin1(name));

    // Nothing set, and the cache turned on by name in the user's environment:
    // on this disk it is off all the same.
    struct Case {
        const char* name;
        const char* variable;
        const char* value;
    };
    const Case cases[] = {
        {"nothing set", nullptr, nullptr},
        {"the cache turned on by the user", "MESA_SHADER_CACHE_DISABLE", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment caseEnvironment = environment;
        if (c.variable)
            caseEnvironment.insert(QString::fromLatin1(c.variable), QString::fromLatin1(c.value));
        QProcess program;
        program.setProcessEnvironment(caseEnvironment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(ORVANE_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted());

        QByteArray output;
        const bool shown =
            waitForOutput(program, &output, "The content of Cache Phone is shown", 120000);
        // The window's first frame with the content page: where the mapped
        // cache is written, the process dies drawing it and never says so.
        const bool drawn = shown
            && waitForOutput(program, &output, "The window drew the content of Cache Phone",
                             120000);
        const bool alive = program.state() == QProcess::Running;
        program.terminate();
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished();
        }
        output += program.readAll();

        const bool bus =
            program.exitStatus() == QProcess::CrashExit && program.exitCode() == SIGBUS;
        EXPECT_FALSE(bus) << "the program died of SIGBUS\n" << output.toStdString();
        EXPECT_TRUE(shown) << "the device's content was never shown\n" << output.toStdString();
        EXPECT_TRUE(drawn) << "the window never drew the content page\n" << output.toStdString();
        EXPECT_TRUE(alive) << output.toStdString();
        EXPECT_TRUE(output.contains("The graphics caches are turned off for this run"))
            << output.toStdString();
        EXPECT_EQ(output.contains("MESA_SHADER_CACHE_DISABLE=false overridden"),
                  c.variable != nullptr)
            << output.toStdString();
    }
    server.terminate();
    if (!server.waitForFinished(10000)) {
        server.kill();
        server.waitForFinished();
    }
}

} // namespace
