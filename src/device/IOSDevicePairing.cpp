// SPDX-License-Identifier: GPL-3.0-or-later
#include "IOSDevicePairing.h"

#include <memory>

#include "AfcConnection.h"
#include "DeviceConnectionState.h"
#include "DeviceITunesPreferences.h"
#include "Log.h"
#include "MobileDevice.h"
#include "QELDeviceConnectivityArguments.h"
#include "QELDeviceInterface.h"
#include "ServiceConnection.h"

namespace {

// A device whose trust dialog is up, or that is locked while pairing, is
// asked again at this pace.
constexpr int kPairingRetryMs = 500;
// A session or service refused because the device is locked.
constexpr int kPasscodeRetryMs = 3000;
// Before another try of a step that failed otherwise (a device that has just
// arrived may need a moment).
constexpr int kRetryAfterFailureMs = 200;
constexpr int kMaxFailedAttempts = 10;

const QString kAfcService = QStringLiteral("com.apple.afc");

QString textValue(const QVariant& value) { return value.isValid() ? value.toString() : QString(); }

// What the connection does after a step.
enum class Next {
    Retry,   // the step asks for another pass from the pairing check
    Proceed, // on to the next step
    Stop,    // the connection ended (the device left, the program quits, or it failed)
};

// One connection of one device, from the first question to the event that
// ends it.
class Attempt {
public:
    Attempt(DeviceConnectionState& state, DeviceITunesPreferences& preferences, quint64 generation)
        : m_state(state)
        , m_preferences(preferences)
        , m_device(*state.mobileDevice())
        , m_generation(generation)
        , m_udid(state.currentDevice())
    {
        m_arguments.setDeviceOperatingSystemType(1);
        m_arguments.setConnectivityType(0);
        m_arguments.setDevicePairValidated(false);
        m_arguments.setSuccess(false);
        m_arguments.setConnection(generation);
    }

    void run()
    {
        if (!describeDevice())
            return;
        for (;;) {
            if (!m_state.deviceAlive(m_generation)) {
                m_device.disconnect(m_udid);
                return;
            }
            Next next = checkPairing();
            if (next == Next::Retry)
                continue;
            if (next == Next::Stop)
                return;
            if (m_untrustedNoted && m_majorVersion == 7) {
                qCInfo(lcOrvane)
                    << "- iOS7 / Untrusted host. Cancelling Connect. Awaiting Reconnect.";
                m_device.disconnect(m_udid);
                return;
            }
            next = startSession();
            if (next == Next::Retry)
                continue;
            if (next == Next::Stop)
                return;
            next = openFileService();
            if (next == Next::Retry)
                continue;
            if (next == Next::Stop)
                return;
            break;
        }
        finish();
    }

private:
    // Connects and reads what the device is; false when it could not be reached.
    bool describeDevice();
    // Whether the computer holds a pairing the device accepts, pairing anew
    // when not.
    Next checkPairing();
    // Devices below iOS 7 confirm the held pairing before a session;
    // `paired` drops to 0 when the device does not know it.
    Next validateHeldPairing(int* paired);
    Next askToPair();
    // After the user declined: waits until the user asks again or the device goes.
    Next waitForTrustAgain();
    Next startSession();
    // The file service is started once per session.
    Next openFileService();
    // Records the device's information, changes its preferences and sends
    // the connection's event.
    void finish();

    // The connection ends with status 0 and a reason for the user.
    void fail(const QString& reason);
    static QString reasonFor(uint32_t code)
    {
        return code == MobileDeviceResult::kTimedOut ? QStringLiteral("DEVICENOTANSWERING")
                                                     : QStringLiteral("DEVICECONNECTIONFAILED");
    }
    // Every step is tried at once; only a failure waits before the next try,
    // and failures that are not one of the device's known answers are
    // bounded, so a device that keeps failing ends on the looking-for-device
    // page instead of being asked forever.
    bool retryAfterFailure(uint32_t code, const char* step);
    // Waits before asking a locked or undecided device again; false when the
    // device left or the program quits meanwhile.
    bool waitFor(int milliseconds);
    // Each state is logged once when it begins, in words.
    void report(qint64 status);

    DeviceConnectionState& m_state;
    DeviceITunesPreferences& m_preferences;
    MobileDevice& m_device;
    const quint64 m_generation;
    const QString m_udid;
    QELDeviceConnectivityArguments m_arguments;
    QString m_deviceClass;
    QVariant m_productVersion;
    int m_majorVersion = 6;
    // The device as a support report names it: "Ada's iPhone (iPhone, iOS 17.2)".
    QString m_described;
    int m_failures = 0;
    qint64 m_reported = -1;
    bool m_untrustedNoted = false;
    // The device refused the held record (it forgot this computer): the next
    // pass pairs again, with that same record.
    bool m_pairAgain = false;
};

bool Attempt::describeDevice()
{
    const uint32_t connected = m_device.connect(m_udid);
    if (connected != MobileDeviceResult::kSuccess) {
        fail(reasonFor(connected));
        return false;
    }
    m_deviceClass = textValue(m_device.copyValue(m_udid, QStringLiteral("DeviceClass")));
    if (m_deviceClass.isEmpty())
        m_deviceClass = QStringLiteral("iPod");
    m_productVersion = m_device.copyValue(m_udid, QStringLiteral("ProductVersion"));
    m_majorVersion = QELDeviceInterface::majorVersionOf(m_productVersion);
    const QString earlyName = textValue(m_device.copyValue(m_udid, QStringLiteral("DeviceName")));
    m_described = QStringLiteral("%1 (%2, iOS %3)")
                      .arg(earlyName.isEmpty() ? m_udid : earlyName, m_deviceClass,
                           textValue(m_productVersion).isEmpty() ? QStringLiteral("unknown")
                                                                 : textValue(m_productVersion));
    return true;
}

Next Attempt::checkPairing()
{
    int paired = m_pairAgain ? 0 : m_device.isPaired(m_udid);
    qCInfo(lcOrvane, "AMDeviceIsPaired : %i", paired);
    if (paired == 1 && m_majorVersion < 7) {
        const Next validated = validateHeldPairing(&paired);
        if (validated != Next::Proceed)
            return validated;
    }
    if (paired == 1)
        return Next::Proceed;
    if (m_state.pairingWaitGeneration.load() != m_generation) {
        qCInfo(lcOrvane) << "Pairing ended before the device paired.";
        m_device.disconnect(m_udid);
        return Next::Stop;
    }
    return askToPair();
}

Next Attempt::validateHeldPairing(int* paired)
{
    const uint32_t valid = m_device.validatePairing(m_udid);
    qCInfo(lcOrvane, "AMDeviceValidatePairing : %i", static_cast<int>(valid));
    if (valid == MobileDeviceResult::kPasscodeLocked) {
        report(2);
        return waitFor(kPasscodeRetryMs) ? Next::Retry : Next::Stop;
    }
    if (valid == MobileDeviceResult::kInvalidHostId || valid == MobileDeviceResult::kNotTrusted) {
        *paired = 0;
    } else if (valid != MobileDeviceResult::kSuccess) {
        return retryAfterFailure(valid, "Pairing validation") ? Next::Retry : Next::Stop;
    }
    return Next::Proceed;
}

Next Attempt::askToPair()
{
    const uint32_t result = m_device.pair(m_udid);
    qCInfo(lcOrvane, "AMDevicePair : %i", static_cast<int>(result));
    switch (result) {
    case MobileDeviceResult::kSuccess:
        m_pairAgain = false;
        return Next::Retry;
    case MobileDeviceResult::kNotTrusted:
    case MobileDeviceResult::kInvalidHostId:
        // The trust dialog is up: asked again, with the same identity,
        // until the user answers it.
        if (m_majorVersion >= 7) {
            m_untrustedNoted = true;
            report(3);
        } else {
            report(2);
        }
        return waitFor(kPairingRetryMs) ? Next::Retry : Next::Stop;
    case MobileDeviceResult::kPasscodeLocked:
        report(2);
        return waitFor(kPairingRetryMs) ? Next::Retry : Next::Stop;
    case MobileDeviceResult::kPairingDenied:
        return waitForTrustAgain();
    default:
        return retryAfterFailure(result, "Pairing") ? Next::Retry : Next::Stop;
    }
}

Next Attempt::waitForTrustAgain()
{
    // Asking again would raise the dialog the user just declined: wait until
    // the user asks for it (or the device goes).
    qCInfo(lcOrvane) << "The user declined to trust this computer.";
    m_state.retryPairing.store(false);
    report(4);
    while (!m_state.retryPairing.exchange(false)) {
        if (m_state.pairingWaitGeneration.load() != m_generation || !waitFor(kPairingRetryMs)) {
            m_device.disconnect(m_udid);
            return Next::Stop;
        }
    }
    qCInfo(lcOrvane) << "Asking the device to trust this computer again.";
    return Next::Retry;
}

Next Attempt::startSession()
{
    const uint32_t session = m_device.startSession(m_udid);
    if (session == MobileDeviceResult::kInvalidHostId) {
        qCInfo(lcOrvane) << "The device does not know this computer's pair record: pairing again.";
        m_pairAgain = true;
        return Next::Retry;
    }
    if (session == MobileDeviceResult::kPasscodeLocked) {
        report(2);
        if (!waitFor(kPasscodeRetryMs))
            return Next::Stop;
        m_device.connect(m_udid);
        return Next::Retry;
    }
    if (session != MobileDeviceResult::kSuccess)
        return retryAfterFailure(session, "Session start") ? Next::Retry : Next::Stop;
    return Next::Proceed;
}

Next Attempt::openFileService()
{
    std::unique_ptr<ServiceConnection> service;
    const uint32_t started = m_device.startService(m_udid, kAfcService, &service);
    if (started == MobileDeviceResult::kPasscodeLocked) {
        // Locked: the passcode page, and another try every 3 s until the
        // user unlocks the device.
        m_device.stopSession(m_udid);
        report(2);
        if (!waitFor(kPasscodeRetryMs))
            return Next::Stop;
        m_device.connect(m_udid);
        return Next::Retry;
    }
    m_arguments.setDevicePairValidated(true);
    m_arguments.setDevicePairingStatus(1);
    m_arguments.setFailureReason(QString());
    if (started == MobileDeviceResult::kSuccess && service) {
        std::unique_ptr<AfcConnection> connection;
        if (m_device.afcConnectionOpen(std::move(service), &connection)
                == MobileDeviceResult::kSuccess
            && connection) {
            std::lock_guard lock(m_state.mutex);
            m_state.afcConnection = std::move(connection);
            m_state.fileManager = false;
            m_arguments.setIsJailbreaked(false);
            m_arguments.setSuccess(true);
        }
    } else {
        qCInfo(lcOrvane, "Could not start the file service: 0x%08X", started);
    }
    return Next::Proceed;
}

void Attempt::finish()
{
    const QString deviceName = textValue(m_device.copyValue(m_udid, QStringLiteral("DeviceName")));
    QString uniqueId = textValue(m_device.copyValue(m_udid, QStringLiteral("UniqueDeviceID")));
    if (uniqueId.isEmpty())
        uniqueId = m_udid;
    {
        std::lock_guard lock(m_state.mutex);
        m_state.preferencesDevice = uniqueId;
    }
    if (m_arguments.success())
        m_preferences.modifyITunesPreferences();

    if (!deviceName.isEmpty())
        m_arguments.setDeviceName(deviceName);
    m_arguments.setUniqueDeviceID(uniqueId);
    QString productType = textValue(m_device.copyValue(m_udid, QStringLiteral("ProductType")));
    if (productType.isEmpty())
        productType = QStringLiteral("1,0");
    m_state.updateInformation([&](QELDeviceInformation& information) {
        information.setDeviceId(uniqueId);
        const qint64 type =
            QELDeviceInterface::deviceTypeFor(m_deviceClass, productType, information.deviceType());
        if (type != information.deviceType() || information.deviceTypeString().isEmpty())
            information.setDeviceType(type);
        const QString text =
            QELDeviceInterface::deviceTypeStringFor(m_deviceClass, productType, type);
        if (text != QELDeviceInformation::displayNameForType(type))
            information.setDeviceTypeString(text);
    });

    m_device.stopSession(m_udid);

    m_state.updateInformation([&](QELDeviceInformation& information) {
        if (!deviceName.isEmpty())
            information.setDeviceName(deviceName);
        const QString version = textValue(m_productVersion);
        if (!version.isEmpty())
            information.setIOSVersion(version);
        if (m_arguments.success())
            information.setDeviceOperatingSystemType(1);
    });
    m_arguments.setDeviceInformation(m_state.information());
    m_device.disconnect(m_udid);
    if (!m_state.deviceAlive(m_generation))
        return;
    if (m_arguments.success()) {
        m_state.validDeviceConnected.store(true);
        qCInfo(lcOrvane).noquote() << m_described << "is paired, trusted and connected";
    } else {
        qCWarning(lcOrvane).noquote()
            << m_described << "is paired but its file service did not open";
    }
    m_state.sendConnected(m_arguments);
}

void Attempt::fail(const QString& reason)
{
    m_arguments.setDevicePairingStatus(0);
    m_arguments.setDevicePairValidated(false);
    m_arguments.setSuccess(false);
    m_arguments.setFailureReason(reason);
    m_device.disconnect(m_udid);
    {
        // The Try Again of the looking-for-device page asks it anew.
        std::lock_guard lock(m_state.mutex);
        m_state.unansweredDevice = m_udid;
    }
    if (m_state.deviceAlive(m_generation))
        m_state.sendConnected(m_arguments);
}

bool Attempt::retryAfterFailure(uint32_t code, const char* step)
{
    qCInfo(lcOrvane, "%s failed: 0x%08X", step, code);
    if (code == MobileDeviceResult::kTimedOut)
        qCWarning(lcOrvane).noquote()
            << QStringLiteral("%1 did not answer in time (%2): giving up until it is "
                              "plugged in again or Try Again is clicked")
                   .arg(m_described, QLatin1String(step));
    if (code == MobileDeviceResult::kTimedOut || ++m_failures > kMaxFailedAttempts) {
        qCInfo(lcOrvane).noquote() << "Giving up on the device:" << m_described;
        fail(reasonFor(code));
        return false;
    }
    // The first retry comes soon (a device that has just arrived may need
    // a moment); later ones no faster than the pairing pace.
    if (!m_state.sleep(m_failures == 1 ? kRetryAfterFailureMs : kPairingRetryMs)
        || !m_state.deviceAlive(m_generation)) {
        m_device.disconnect(m_udid);
        return false;
    }
    // A failed call may have taken the lockdown connection with it.
    m_device.connect(m_udid);
    return true;
}

bool Attempt::waitFor(int milliseconds)
{
    if (m_state.sleep(milliseconds) && m_state.deviceAlive(m_generation))
        return true;
    m_device.disconnect(m_udid);
    return false;
}

void Attempt::report(qint64 status)
{
    if (status != m_reported) {
        m_reported = status;
        const char* state = status == 2 ? "is locked: waiting for the user to enter its passcode"
            : status == 3 ? "shows the trust dialog: waiting for the user to tap Trust"
            : status == 4 ? "was told not to trust this computer: waiting for Try Again"
                          : "could not be connected";
        qCInfo(lcOrvane).noquote() << m_described << state;
    }
    m_arguments.setDevicePairingStatus(status);
    m_arguments.setDevicePairValidated(false);
    m_arguments.setSuccess(false);
    m_state.sendConnected(m_arguments);
}

} // namespace

IOSDevicePairing::IOSDevicePairing(DeviceConnectionState& state,
                                   DeviceITunesPreferences& preferences)
    : m_state(state)
    , m_preferences(preferences)
{
}

void IOSDevicePairing::_onIOSConnectivity(quint64 generation)
{
    // While this runs, another device's arrival is only noted.
    struct Connecting {
        DeviceConnectionState& state;
        quint64 generation;
        ~Connecting()
        {
            quint64 mine = generation;
            state.connectingGeneration.compare_exchange_strong(mine, 0);
        }
    } connecting{m_state, generation};
    Attempt(m_state, m_preferences, generation).run();
}
