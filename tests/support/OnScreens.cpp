#include "OnScreens.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "WaitUntil.h"

namespace {

// Set in a child: the test it was started for and its layout ("Suite.Name/1").
constexpr char kChildMarker[] = "ORVANE_TEST_SCREEN_LAYOUT";

QString runningTestName()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.')
            + QString::fromUtf8(test->name())
                : QString();
}

QByteArray offscreenConfiguration(const ScreenLayout& layout)
{
    QJsonArray screens;
    for (qsizetype i = 0; i < layout.size(); ++i) {
        const QRect& screen = layout[i];
        screens.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("screen%1").arg(i)},
                                   {QStringLiteral("x"), screen.x()},
                                   {QStringLiteral("y"), screen.y()},
                                   {QStringLiteral("width"), screen.width()},
                                   {QStringLiteral("height"), screen.height()},
                                   {QStringLiteral("logicalDpi"), 96},
                                   {QStringLiteral("logicalBaseDpi"), 96},
                                   {QStringLiteral("dpr"), 1}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("screens"), screens}}).toJson();
}

QString describe(const ScreenLayout& layout)
{
    QStringList screens;
    for (const QRect& screen : layout)
        screens << QStringLiteral("%1x%2 at %3,%4")
                       .arg(screen.width())
                       .arg(screen.height())
                       .arg(screen.x())
                       .arg(screen.y());
    return screens.join(QStringLiteral(" + "));
}

// Records a child's skip as the test's own (GTEST_SKIP returns from a void function only).
void skipAsTheChildDid(const QString& output)
{
    GTEST_SKIP() << "skipped on a screen layout:\n" << output.toStdString();
}

} // namespace

std::optional<qsizetype> runOnScreens(const QList<ScreenLayout>& layouts, ChildDisplay display)
{
    const QString test = runningTestName();
    if (qEnvironmentVariableIsSet(kChildMarker)) {
        // A child runs its body and never starts children of its own.
        const QString marker = qEnvironmentVariable(kChildMarker);
        const QString prefix = test + QLatin1Char('/');
        bool ok = false;
        const qsizetype index =
            marker.startsWith(prefix) ? marker.mid(prefix.size()).toLongLong(&ok) : -1;
        if (!ok || index < 0 || index >= layouts.size()) {
            ADD_FAILURE() << "a child started for " << marker.toStdString() << " runs "
                          << test.toStdString();
            return std::nullopt;
        }
        return index;
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        ADD_FAILURE() << "no temporary folder for the screen layouts";
        return std::nullopt;
    }
    QString skippedOutput;
    for (qsizetype i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(("on " + describe(layouts[i])).toStdString());
        const QString configuration = folder.filePath(QStringLiteral("screens%1.json").arg(i));
        QFile file(configuration);
        if (!file.open(QIODevice::WriteOnly) || file.write(offscreenConfiguration(layouts[i])) < 0
            || !file.flush()) {
            ADD_FAILURE() << "cannot write " << configuration.toStdString();
            continue;
        }
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           QStringLiteral("offscreen:configfile=") + configuration);
        environment.insert(QString::fromLatin1(kChildMarker), test + QStringLiteral("/%1").arg(i));
        // Those screens only: with an X display named the offscreen platform
        // would draw through it (and a test run on one passes it on).
        if (display == ChildDisplay::Unset) {
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        // The child runs this one test once, whatever the run around it asked
        // (a shard of its own would run nothing; a report file would be overwritten).
        for (const char* name :
             {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT",
              "GTEST_FILTER", "GTEST_REPEAT", "GTEST_SHUFFLE"})
            environment.remove(QString::fromLatin1(name));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=") + test, QStringLiteral("--gtest_repeat=1"),
                     QStringLiteral("--gtest_shuffle=0")});
        if (!child.waitForStarted()) {
            ADD_FAILURE() << "the child did not start: " << child.errorString().toStdString();
            continue;
        }
        // Far longer than a window test needs, even sanitized on a loaded
        // machine; only a hang reaches it.
        const bool ended = child.waitForFinished(int(kTestWaitLimit.count()) * 12);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_TRUE(ended) << "the child hung:\n" << output.toStdString();
        if (!ended)
            continue;
        const bool childSkipped = output.contains(QStringLiteral("[  SKIPPED ] 1 test"));
        const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
            && (output.contains(QStringLiteral("[  PASSED  ] 1 test.")) || childSkipped);
        EXPECT_TRUE(passed) << "the child failed (exit " << child.exitCode() << "):\n"
                            << output.toStdString();
        if (passed && childSkipped)
            skippedOutput += output;
    }
    // A layout the body did not check keeps the test from passing.
    if (!skippedOutput.isEmpty())
        skipAsTheChildDid(skippedOutput);
    return std::nullopt;
}
