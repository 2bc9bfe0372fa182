// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupGate.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include "BackupPageStyle.h"
#include "HandOver.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "Log.h"
#include "QELBackupNoticePage.h"
#include "QELBackupPasswordPage.h"
#include "QELDeviceBackup.h"
#include "SpinnerIndicator.h"

namespace {

// The file whose extraction tells whether a backup password is right.
const char* const kPasswordTestFile = "Library/Preferences/com.apple.springboard.plist";
const char* const kPasswordTestDomain = "HomeDomain";

// The kind of device, as its owner calls it ("iPhone", "iPad", "iPod touch").
QString deviceKind(const QELDeviceInformation& device)
{
    const QString model = device.deviceTypeString();
    if (model.startsWith(QLatin1String("iPhone")))
        return QStringLiteral("iPhone");
    if (model.startsWith(QLatin1String("iPad")))
        return QStringLiteral("iPad");
    if (model.startsWith(QLatin1String("iPod")))
        return QStringLiteral("iPod touch");
    return L("BACKUPDEVICEKIND");
}

QString deviceNameOrKind(const QELDeviceInformation& device)
{
    return device.deviceName().trimmed().isEmpty() ? deviceKind(device) : device.deviceName();
}

// From iOS 16.1 on a device asks for its passcode on its own screen before it
// sends a backup.
bool asksPasscodeBeforeBackup(const QELDeviceInformation& device)
{
    const QStringList parts = device.iOSVersion().split(QLatin1Char('.'));
    const int major = parts.value(0).toInt();
    const int minor = parts.value(1).toInt();
    return major > 16 || (major == 16 && minor >= 1);
}

// Runs `work` on the thread of `context` and returns once it has run; called
// on that thread already, it runs at once (waiting on itself would never end).
template <class Work> void runOnThreadOfAndWait(QObject* context, Work work)
{
    if (QThread::currentThread() == context->thread())
        work();
    else
        QMetaObject::invokeMethod(context, std::move(work), Qt::BlockingQueuedConnection);
}

} // namespace

BackupGate::BackupGate(QWidget* contentArea, BackupGateDelegate* delegate,
                       QELDeviceBackUpDelegate* backupDelegate)
    : m_contentArea(contentArea)
    , m_delegate(delegate)
    , m_backupDelegate(backupDelegate)
{
    m_passwordTests.setMaxThreadCount(1);
    setServices({});
    makeBackupPages();
}

BackupGate::~BackupGate()
{
    // A password test still running hands its answer to this gate.
    m_passwordTests.waitForDone();
    if (_deviceBackup)
        _deviceBackup->setDelegate(nullptr);
    // The views that read the backup are gone by now, so this is the last
    // reference (unless a test keeps one): the backup object stops and joins
    // its run while the gate that a late completion event is posted to still
    // exists.
    _deviceBackup.reset();
}

void BackupGate::setServices(Services services)
{
    if (!services.makeBackup)
        services.makeBackup = [] { return std::make_shared<QELDeviceBackup>(); };
    if (!services.performBackup)
        services.performBackup = [](QELDeviceBackup& backup, const QString& deviceID) {
            return backup.PerformBackupForDeviceID(deviceID);
        };
    if (!services.testPassword)
        services.testPassword = [](const QString& deviceID, const QString& password) {
            return QELDeviceBackupBrowser::
                TestExtractSingleFileFromReleativePathForDeviceIDWithPasswordFromDomain(
                    QString::fromLatin1(kPasswordTestFile), deviceID, password,
                    QString::fromLatin1(kPasswordTestDomain));
        };
    if (!services.openUrl)
        services.openUrl = HandOver::openWithDesktop;
    m_services = std::move(services);
}

QUrl BackupGate::supportArticleUrl() { return QUrl(L("BACKUPHELPURL")); }

void BackupGate::makeBackupPages()
{
    m_deviceBackUpProgressView = std::make_unique<QELBackupNoticePage>(
        QStringLiteral("deviceBackUpProgressView"), L("BACKINGUPDEVICE"),
        L("BACKINGUPDEVICEDETAIL"), true);
    // The spinner turns from the start; the page is only seen while a backup runs.
    m_deviceBackUpProgressView->spinner()->setObjectName(
        QStringLiteral("performingBackupProgressBar"));
    m_deviceBackUpProgressView->spinner()->startAnimation();

    m_passwordRequiredView = std::make_unique<QELBackupPasswordPage>();
    connect(m_passwordRequiredView.get(), &QELBackupPasswordPage::continueClicked, this,
            &BackupGate::passwordRequiredContinueClicked);
    connect(m_passwordRequiredView.get(), &QELBackupPasswordPage::cancelClicked, this,
            &BackupGate::passwordRequiredCancelButtonClicked);
    connect(m_passwordRequiredView.get(), &QELBackupPasswordPage::helpLinkClicked, this,
            &BackupGate::passwordHelpLinkClicked);

    m_dataEncryptedView = std::make_unique<QELBackupNoticePage>(
        QStringLiteral("dataEncryptedView"), L("DATAENCRYPTED"), L("DATAENCRYPTEDDETAIL"), false);
    connect(m_dataEncryptedView->addButton(QStringLiteral("howToRemoveButton"),
                                           L("DATAENCRYPTEDHOWTOREMOVE")),
            &QPushButton::clicked, this, &BackupGate::dataEncryptedHowToRemoveButtonClicked);
    connect(m_dataEncryptedView->addButton(QStringLiteral("enterPasswordButton"),
                                           L("DATAENCRYPTEDENTERPASSWORD")),
            &QPushButton::clicked, this,
            &BackupGate::dataEncryptedEnterEncryptionPasswordButtonClicked);

    m_deviceLockedView = std::make_unique<QELBackupNoticePage>(
        QStringLiteral("deviceLockedView"), L("DEVICELOCKED"), L("DEVICELOCKEDDETAIL"), false);
    m_backupFailedView = std::make_unique<QELBackupNoticePage>(
        QStringLiteral("backupFailedView"), L("BACKUPFAILED"), L("BACKUPFAILEDDETAIL"), false);
    for (QELBackupNoticePage* page : {m_deviceLockedView.get(), m_backupFailedView.get()})
        connect(page->addButton(QStringLiteral("tryAgainButton"), L("TRYAGAIN")),
                &QPushButton::clicked, this, &BackupGate::buttonLockedTryAgainClicked);
}

void BackupGate::requestCategory(int viewType)
{
    _queuedCategorySelection = viewType;
    _performDeviceBackupIfRequired();
}

void BackupGate::connectionGone()
{
    // The next connection makes its own backup; a run of this one that is
    // still under way is dropped when it ends, and so is a password test.
    if (_deviceBackup)
        _deviceBackup->setHasBackUpBeenPerformed(false);
    if (!m_awaitedBackupDevice.isEmpty() && !m_backupStartDeferred)
        ++m_staleBackupRuns;
    m_awaitedBackupDevice.clear();
    m_backupStartDeferred = false;
    m_passwordRequired = false;
    m_passwordTestRunning = false;
    m_passcodePromptSeen = false;
    m_passcodePromptShown = false;
    m_delegate->OnBackupGateStatus(QString());
    ++m_connectionGeneration;
    m_passwordRequiredView->setTesting(false);
    m_passwordRequiredView->reset();
}

bool BackupGate::isInContentArea(const QWidget* page) const
{
    return page && page->parentWidget() == m_contentArea;
}

bool BackupGate::passwordOrEncryptedPageIsUp() const
{
    return isInContentArea(m_passwordRequiredView.get())
        || isInContentArea(m_dataEncryptedView.get());
}

void BackupGate::showBackupPage(QELPagedView* page)
{
    page->addToSuperview(m_contentArea);
    page->removeAllOtherSubViews();
    page->resize();
}

void BackupGate::showPasswordPage()
{
    m_passwordRequiredView->reset();
    showBackupPage(m_passwordRequiredView.get());
    m_passwordRequiredView->passwordtextField()->setFocus();
}

void BackupGate::_performDeviceBackupIfRequired()
{
    if (!_deviceBackup) {
        _deviceBackup = m_services.makeBackup();
        _deviceBackup->setDelegate(m_backupDelegate);
    }
    _beginDeviceBackup();
}

void BackupGate::_beginDeviceBackup()
{
    // A run is under way: its end shows the category queued last.
    if (!m_awaitedBackupDevice.isEmpty()) {
        showBackupPage(m_deviceBackUpProgressView.get());
        return;
    }
    // A run of a connection that went may still mark the object as backed up.
    if (m_staleBackupRuns == 0 && _deviceBackup->hasBackUpBeenPerformed()) {
        if (passwordOrEncryptedPageIsUp())
            return;
        // An encrypted backup is read only after its password was given.
        if (m_passwordRequired)
            showPasswordPage();
        else
            _viewBackupDerivedData();
        return;
    }
    const QString deviceID = m_delegate->backupGateDeviceID();
    if (deviceID.isEmpty()) {
        qCWarning(lcOrvane) << "No device to back up";
        m_backupFailedView->titleLabel()->setText(L("BACKUPFAILED"));
        BackupPageStyle::setDetailText(m_backupFailedView->detailLabel(), L("BACKUPFAILEDDETAIL"));
        showBackupPage(m_backupFailedView.get());
        return;
    }
    m_passcodePromptSeen = false;
    m_passcodePromptShown = false;
    sayBackingUp(false);
    showBackupPage(m_deviceBackUpProgressView.get());
    _isRetryBackupOperation = false;
    m_awaitedBackupDevice = deviceID;
    if (m_staleBackupRuns > 0 || !startBackupRun(deviceID))
        m_backupStartDeferred = true;
}

bool BackupGate::startBackupRun(const QString& deviceID)
{
    return m_services.performBackup(*_deviceBackup, deviceID);
}

void BackupGate::startDeferredBackup()
{
    if (!m_backupStartDeferred || m_staleBackupRuns > 0)
        return;
    m_backupStartDeferred = !startBackupRun(m_awaitedBackupDevice);
}

void BackupGate::OnDeviceBackupCompleteEvent(const QELDeviceBackupCompleteArguments& arguments)
{
    // Always queued, also from the main thread, so the event never runs in
    // the middle of the step that started the backup.
    QMetaObject::invokeMethod(
        this, [this, arguments] { handleDeviceBackupComplete(arguments); }, Qt::QueuedConnection);
}

void BackupGate::OnDeviceBackupPasscodePromptEvent(const QString& deviceID, bool shown)
{
    // Logged when it happens, on the backup's thread.
    qCInfo(lcOrvane).noquote()
        << (shown ? QStringLiteral("The device %1 asks for its passcode to allow the backup")
                  : QStringLiteral("The device %1 no longer asks for its passcode"))
               .arg(deviceID);
    QMetaObject::invokeMethod(
        this, [this, deviceID, shown] { handlePasscodePrompt(deviceID, shown); },
        Qt::QueuedConnection);
}

void BackupGate::OnDeviceBackupWaitingEvent(const QString& deviceID)
{
    QMetaObject::invokeMethod(
        this, [this, deviceID] { handleBackupWaiting(deviceID); }, Qt::QueuedConnection);
}

void BackupGate::handleBackupWaiting(const QString& deviceID)
{
    if (m_staleBackupRuns > 0 || m_backupStartDeferred || m_awaitedBackupDevice.isEmpty()
        || deviceID != m_awaitedBackupDevice)
        return;
    const QELDeviceInformation device = m_delegate->backupGateDeviceInformation();
    m_deviceBackUpProgressView->titleLabel()->setText(
        L("BACKUPWAITINGFOROTHER").arg(deviceNameOrKind(device)));
    BackupPageStyle::setDetailText(m_deviceBackUpProgressView->detailLabel(),
                                   L("BACKUPWAITINGFOROTHERDETAIL"));
}

void BackupGate::handlePasscodePrompt(const QString& deviceID, bool shown)
{
    // Only the run this page waits for speaks to it.
    if (m_staleBackupRuns > 0 || m_backupStartDeferred || m_awaitedBackupDevice.isEmpty()
        || deviceID != m_awaitedBackupDevice)
        return;
    if (shown)
        m_passcodePromptSeen = true;
    m_passcodePromptShown = shown;
    sayBackingUp(shown);
}

void BackupGate::sayBackingUp(bool passcodePromptShown)
{
    const QELDeviceInformation device = m_delegate->backupGateDeviceInformation();
    if (passcodePromptShown) {
        m_deviceBackUpProgressView->titleLabel()->setText(
            L("BACKUPENTERPASSCODE").arg(deviceKind(device)));
        BackupPageStyle::setDetailText(
            m_deviceBackUpProgressView->detailLabel(),
            L("BACKUPENTERPASSCODEDETAIL").arg(deviceNameOrKind(device)));
        m_delegate->OnBackupGateStatus(m_deviceBackUpProgressView->titleLabel()->text());
        return;
    }
    m_deviceBackUpProgressView->titleLabel()->setText(L("BACKINGUPDEVICE"));
    BackupPageStyle::setDetailText(m_deviceBackUpProgressView->detailLabel(),
                                   asksPasscodeBeforeBackup(device)
                                       ? L("BACKINGUPDEVICEPASSCODEDETAIL").arg(deviceKind(device))
                                       : L("BACKINGUPDEVICEDETAIL"));
    m_delegate->OnBackupGateStatus(m_deviceBackUpProgressView->titleLabel()->text());
}

void BackupGate::sayLocked()
{
    const QELDeviceInformation device = m_delegate->backupGateDeviceInformation();
    if (m_passcodePromptSeen || asksPasscodeBeforeBackup(device)) {
        m_deviceLockedView->titleLabel()->setText(
            L("DEVICELOCKEDPASSCODE").arg(deviceKind(device)));
        BackupPageStyle::setDetailText(
            m_deviceLockedView->detailLabel(),
            L("DEVICELOCKEDPASSCODEDETAIL").arg(deviceNameOrKind(device), deviceKind(device)));
    } else {
        m_deviceLockedView->titleLabel()->setText(L("DEVICELOCKED"));
        BackupPageStyle::setDetailText(m_deviceLockedView->detailLabel(), L("DEVICELOCKEDDETAIL"));
    }
}

void BackupGate::handleDeviceBackupComplete(const QELDeviceBackupCompleteArguments& arguments)
{
    if (m_staleBackupRuns > 0) {
        // The end of a gone connection's run: its backup counts for nothing now.
        --m_staleBackupRuns;
        if (arguments.successfull())
            _deviceBackup->setHasBackUpBeenPerformed(false);
        if (arguments.unplugged())
            qCInfo(lcOrvane).noquote()
                << "The backup of" << arguments.deviceID()
                << "ended: the device was unplugged during the backup; the previous backup is kept";
        else
            qCInfo(lcOrvane) << "Backup of a device that has gone ended; dropped";
        startDeferredBackup();
        return;
    }
    if (m_awaitedBackupDevice.isEmpty() || m_backupStartDeferred
        || arguments.deviceID() != m_awaitedBackupDevice) {
        // Not the run this page waits for (another user of the object).
        qCInfo(lcOrvane) << "Backup end of another run; dropped";
        startDeferredBackup();
        return;
    }

    // A locked device, a passcode that was not entered, a full disk and an
    // unplugged device fail the same way again: the user's page comes at
    // once, without a second wait.
    const bool worthRetrying = !arguments.locked() && !m_passcodePromptShown
        && !arguments.failedOnTheComputer() && !arguments.unplugged();
    if (!arguments.successfull() && !_isRetryBackupOperation) {
        _isRetryBackupOperation = true;
        if (worthRetrying)
            qCInfo(lcOrvane) << "Failed backup - trying once more...";
        if (worthRetrying && _deviceBackup->removeBackupStatusForDeviceID(arguments.deviceID())) {
            qCInfo(lcOrvane) << "Status.plist cleaned up.. starting backup again...";
            if (startBackupRun(arguments.deviceID())) {
                m_passcodePromptShown = false;
                sayBackingUp(false);
                return;
            }
        }
    }
    m_awaitedBackupDevice.clear();

    // The user may have gone to a category that was shown before; then the
    // pages stay, and the next backup-derived selection goes on from here.
    const bool waiting = isInContentArea(m_deviceBackUpProgressView.get());
    m_deviceBackUpProgressView->close();
    m_delegate->OnBackupGateStatus(QString());
    if (arguments.encrypted())
        m_passwordRequired = true;
    if (!waiting)
        return;
    if (arguments.encrypted())
        showPasswordPage();
    else if (arguments.locked() || (!arguments.successfull() && m_passcodePromptShown)) {
        // A device that still waited for its passcode when the run ended was
        // not simply unable to back up: it needs its passcode at the next
        // try. Once the prompt has gone the tool says whether the device
        // then sent nothing (locked) or failed for another reason.
        sayLocked();
        showBackupPage(m_deviceLockedView.get());
    } else if (!arguments.successfull()) {
        // An empty category would look like a device without data. Without
        // its tool the program cannot back up any device, and a backup
        // folder that is full or cannot be written takes no backup: checking
        // the device would not help, so the page says which folder and why.
        QString title = L("BACKUPFAILED");
        QString detail = L("BACKUPFAILEDDETAIL");
        if (arguments.toolMissing()) {
            detail = L("BACKUPTOOLMISSINGDETAIL");
        } else if (!arguments.unwritableFolder().isEmpty()) {
            title = L("BACKUPNOTSAVED");
            detail = L("BACKUPFOLDERNOTWRITABLEDETAIL")
                         .arg(arguments.unwritableFolder(), arguments.unwritableFolderCause());
        } else if (arguments.diskFull()) {
            title = L("BACKUPNOTSAVED");
            detail = L("BACKUPDISKFULLDETAIL").arg(Locations::backupRoot());
        } else if (arguments.unplugged()) {
            detail = L("BACKUPUNPLUGGEDDETAIL");
        } else if (arguments.deviceStopped()) {
            detail = L("BACKUPSTOPPEDSENDINGDETAIL");
        }
        m_backupFailedView->titleLabel()->setText(title);
        BackupPageStyle::setDetailText(m_backupFailedView->detailLabel(), detail);
        showBackupPage(m_backupFailedView.get());
    } else
        _viewBackupDerivedData();
    m_delegate->OnBackupGateRunEnded();
}

void BackupGate::_viewBackupDerivedData()
{
    runOnThreadOfAndWait(this,
                         [this] { m_delegate->OnBackupGateDataReady(_queuedCategorySelection); });
}

void BackupGate::passwordRequiredContinueClicked()
{
    if (m_passwordTestRunning || !_deviceBackup)
        return;
    m_passwordRequiredView->setNotice(QString());
    const QString typed = m_passwordRequiredView->typedPassword();
    _deviceBackup->setPassword(typed);
    m_passwordRequiredView->setTesting(true);
    _testPassword(typed);
}

void BackupGate::_testPassword(const QString& password)
{
    m_passwordTestRunning = true;
    // The answer is handed over without waiting for it: the destructor waits
    // for this worker, so a worker waiting for the main thread would never end.
    m_passwordTests.start([this, test = m_services.testPassword,
                           deviceID = _deviceBackup->deviceUID(), password,
                           generation = m_connectionGeneration] {
        const PasswordTestResult result = test(deviceID, password);
        QMetaObject::invokeMethod(
            this,
            [this, result, generation] {
                if (generation == m_connectionGeneration)
                    _testPasswordComplete(result);
            },
            Qt::QueuedConnection);
    });
}

void BackupGate::_testPasswordComplete(PasswordTestResult result)
{
    m_passwordTestRunning = false;
    m_passwordRequiredView->setTesting(false);
    switch (result) {
    case PasswordTestResult::Passed:
        m_passwordRequiredView->setNotice(QString());
        m_passwordRequired = false;
        // A Cancel before took the backup as not made; it is, and with the
        // right password the next category reads it without another one.
        if (_deviceBackup)
            _deviceBackup->setHasBackUpBeenPerformed(true);
        m_passwordRequiredView->close();
        _viewBackupDerivedData();
        break;
    case PasswordTestResult::WrongPassword:
        // The backup itself is fine: the next password is tried on it, and
        // the next category does not back the device up again.
        m_passwordRequiredView->setNotice(L("PASSWORDINCORRECT"));
        _deviceBackup->setPassword(std::nullopt);
        break;
    case PasswordTestResult::Failed:
        // The password may be right: the backup could not be read at all,
        // and saying the password is wrong would send the user astray.
        qCWarning(lcOrvane) << "The backup could not be read to test its password";
        m_passwordRequiredView->setNotice(L("PASSWORDTESTFAILED"));
        break;
    case PasswordTestResult::Unreadable:
        // No password can be checked against it, so none is taken; saying
        // the password is wrong would send the user astray.
        qCWarning(lcOrvane) << "The backup's description or key bag cannot be read";
        m_passwordRequiredView->setNotice(L("PASSWORDBACKUPUNREADABLE"));
        _deviceBackup->setPassword(std::nullopt);
        break;
    case PasswordTestResult::ManifestDamaged:
        // Only a new backup helps: trying again would read the same list.
        qCWarning(lcOrvane) << "The backup's manifest is damaged or missing";
        m_passwordRequiredView->setNotice(L("PASSWORDBACKUPMANIFESTDAMAGED"));
        _deviceBackup->setPassword(std::nullopt);
        break;
    case PasswordTestResult::TimedOut:
        // Nothing is known of the password: the backup and the typed text
        // stay, and Continue tries again.
        qCWarning(lcOrvane) << "The backup password test timed out";
        m_passwordRequiredView->setNotice(L("PASSWORDTESTTIMEDOUT"));
        break;
    }
}

void BackupGate::passwordRequiredCancelButtonClicked()
{
    if (m_passwordTestRunning)
        return;
    m_passwordRequiredView->close();
    showBackupPage(m_dataEncryptedView.get());
    m_passwordRequired = false;
    if (_deviceBackup) {
        _deviceBackup->setHasBackUpBeenPerformed(false);
        _deviceBackup->setPassword(std::nullopt);
    }
}

void BackupGate::dataEncryptedEnterEncryptionPasswordButtonClicked()
{
    m_dataEncryptedView->close();
    showBackupPage(m_passwordRequiredView.get());
    m_passwordRequiredView->passwordtextField()->setFocus();
}

void BackupGate::buttonLockedTryAgainClicked()
{
    showBackupPage(m_deviceBackUpProgressView.get());
    _performDeviceBackupIfRequired();
}

void BackupGate::passwordHelpLinkClicked()
{
    HandOver::open(m_services.openUrl, supportArticleUrl(), m_contentArea);
}

void BackupGate::dataEncryptedHowToRemoveButtonClicked()
{
    HandOver::open(m_services.openUrl, supportArticleUrl(), m_contentArea);
}
