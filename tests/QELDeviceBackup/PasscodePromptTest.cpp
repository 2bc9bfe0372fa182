// The backup object hears from the backup tool, while it runs, when the device
// asks for its passcode, and counts a failure after that wait as a locked device.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "BackupPasscodePrompt.h"
#include "BackupToolSettings.h"
#include "DeviceBackupTestSupport.h"
#include "QELDeviceBackup.h"

namespace {

// Turns each prompt event into "<deviceID> shown" or "<deviceID> gone", so that a test compares
// the whole sequence, in order, with one list.
class PromptRecorder : public RecordingBackupDelegate {
public:
    void OnDeviceBackupPasscodePromptEvent(const QString& deviceID, bool shown) override
    {
        m_prompts.record(deviceID + (shown ? QStringLiteral(" shown") : QStringLiteral(" gone")));
    }
    std::vector<QString> prompts() const { return m_prompts.events(); }

private:
    EventRecorder<QString> m_prompts;
};

struct ToolRunCase {
    const char* name;
    QByteArray script; // what the stand-in backup tool does
    // Expected events without the device prefix, which the test adds.
    std::vector<QString> prompts;
    bool successfull;
    // Compared with the first backup result the delegate records, as is successfull.
    bool locked;
};

void PrintTo(const ToolRunCase& c, std::ostream* os) { *os << c.name; }

class PasscodePrompt : public ::testing::TestWithParam<ToolRunCase> {};

// Shell lines that print the prompt notices, built from the BackupPasscodePrompt constants so that
// script and parser use the same text.
const QByteArray kShown = QByteArray("echo '") + BackupPasscodePrompt::kShownLine + "'\n";
const QByteArray kGone = QByteArray("echo '") + BackupPasscodePrompt::kDismissedLine + "'\n";

TEST_P(PasscodePrompt, IsToldWhileTheToolRunsAndAFailureAfterItIsALockedDevice)
{
    const ToolRunCase& c = GetParam();
    FakeProgram tool(QStringLiteral("orvane-mobilebackup"), c.script);
    BackupToolSettings settings{tool.path(), {}};
    settings.processNames = QStringList{QStringLiteral("no-such-backup")};
    QELDeviceBackup backup(settings);
    PromptRecorder events;
    backup.setDelegate(&events);
    ASSERT_TRUE(backup.PerformBackupForDeviceID(QStringLiteral("prompting-phone")));
    // Blocks until the one run has been reported, so the prompt list is complete before it is
    // compared.
    ASSERT_TRUE(events.waitForBackups(1));
    std::vector<QString> expected;
    for (const QString& prompt : c.prompts)
        expected.push_back(QStringLiteral("prompting-phone ") + prompt);
    EXPECT_EQ(events.prompts(), expected);
    EXPECT_EQ(events.backups().front().successfull(), c.successfull);
    EXPECT_EQ(events.backups().front().locked(), c.locked);
}

// split_line sends the notice in two printf calls and must still give "shown".
// quoted_in_other_text has the notice inside a longer line and gives no event. device_locked is
// locked with no prompt at all, while other_failure is neither successful nor locked.
INSTANTIATE_TEST_SUITE_P(
    Runs, PasscodePrompt,
    ::testing::Values(
        ToolRunCase{"entered",
                    "echo 'Backing up'\n" + kShown + kGone + "exit 0\n",
                    {"shown", "gone"},
                    true,
                    false},
        // The line comes in two pieces and among other output.
        ToolRunCase{"split_line",
                    QByteArray("printf 'Receiving files\\nThe device asks for its '\n"
                               "printf 'passcode to allow the backup.\\n'\nexit 0\n"),
                    {"shown"},
                    true,
                    false},
        ToolRunCase{"no_backup_after_the_wait",
                    kShown + kGone + "echo '" + BackupPasscodePrompt::kFailedLine + "'\nexit 1\n",
                    {"shown", "gone"},
                    false,
                    true},
        ToolRunCase{"device_locked",
                    "echo 'ErrorCode 208: Device locked (MBErrorDomain/208)'\nexit 1\n",
                    {},
                    false,
                    true},
        ToolRunCase{"other_failure", "echo 'Backup failed.'\nexit 1\n", {}, false, false},
        // Only a whole line is the tool's notice.
        ToolRunCase{"quoted_in_other_text",
                    QByteArray("echo 'Device name: The device asks for its passcode to allow the "
                               "backup.'\nexit 0\n"),
                    {},
                    true,
                    false}),
    [](const ::testing::TestParamInfo<ToolRunCase>& info) { return std::string(info.param.name); });

} // namespace
