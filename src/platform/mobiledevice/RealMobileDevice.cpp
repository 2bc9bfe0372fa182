// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealMobileDevice.h"

#include <chrono>
#include <csignal>
#include <cstdlib>

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/sbservices.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include "Clock.h"
#include "Log.h"
#include "PairRecord.h"
#include "Plist.h"
#include "RealServiceClients.h"
#include "ServiceConnection.h"

namespace {

// The label given to every lockdown client made here, whether by the plain constructor or by the
// handshake one.
const char kLabel[] = "orvane";

// Missing covers both a failed read and a read with no data; Damaged is a record that was read but
// fails PairRecord::isUsable; only Usable lets isPaired report 1 and pairedDevice succeed.
enum class RecordState { Missing, Damaged, Usable };

// The pair record usbmuxd holds for the device.
QVariantMap readPairRecord(const QString& udid, RecordState* state)
{
    // The state is set to Missing before any call, so it is defined on every early return.
    char* data = nullptr;
    uint32_t size = 0;
    *state = RecordState::Missing;
    // A negative result and a null buffer both count as no record.
    if (usbmuxd_read_pair_record(udid.toUtf8().constData(), &data, &size) < 0 || !data)
        return {};
    // The bytes are copied into the QByteArray before the buffer is freed on the next line, so the
    // parsed map never reads freed memory.
    const QVariantMap record = PairRecord::parse(QByteArray(data, static_cast<qsizetype>(size)));
    free(data);
    // A damaged record yields an empty map, so pair() goes on to a kept identity or makes a new
    // one instead of offering the damaged one.
    if (!PairRecord::isUsable(record)) {
        qCWarning(lcOrvane) << "The pair record usbmuxd holds for" << udid
                            << "is damaged; pairing anew";
        *state = RecordState::Damaged;
        return {};
    }
    *state = RecordState::Usable;
    return record;
}

// The public half of a record in the form lockdownd's pairing calls take; the
// texts live in `storage`.
struct PairRecordView {
    // These arrays own the texts, and `record` holds raw pointers into them: the view must stay
    // alive, and the arrays unchanged, for as long as a lockdown call uses &view.record.
    QByteArray deviceCertificate, hostCertificate, rootCertificate, hostId, systemBuid;
    lockdownd_pair_record record{};

    explicit PairRecordView(const QVariantMap& map)
    {
        deviceCertificate = map.value(QStringLiteral("DeviceCertificate")).toByteArray();
        hostCertificate = map.value(QStringLiteral("HostCertificate")).toByteArray();
        rootCertificate = map.value(QStringLiteral("RootCertificate")).toByteArray();
        hostId = map.value(QStringLiteral("HostID")).toString().toUtf8();
        systemBuid = map.value(QStringLiteral("SystemBUID")).toString().toUtf8();
        record.device_certificate = deviceCertificate.data();
        record.host_certificate = hostCertificate.data();
        record.root_certificate = rootCertificate.data();
        record.host_id = hostId.data();
        // An empty identifier is passed as null, so the library gets no identifier rather than an
        // empty string.
        record.system_buid = systemBuid.isEmpty() ? nullptr : systemBuid.data();
    }
};

// The system identifier usbmuxd holds, copied into a QString before the C string is freed; it is
// empty when usbmuxd gives none.
QString systemBuid()
{
    char* buid = nullptr;
    if (usbmuxd_read_buid(&buid) < 0 || !buid)
        return {};
    const QString text = QString::fromUtf8(buid);
    free(buid);
    return text;
}

} // namespace

// One per UDID in m_devices; its mutex serialises every lockdown call on this device, and the
// handle is shared so that services started from it can outlive the entry.
struct RealMobileDevice::Device {
    QString udid;
    std::mutex mutex;
    std::shared_ptr<DeviceHandle> handle;
    // A plain client, or the client of the running session.
    lockdownd_client_t lockdown = nullptr;
    // True only while `lockdown` is a session client; dropClient and ensureClient both reset it to
    // false.
    bool inSession = false;

    // A Device removed on departure frees its client here once the last shared reference to it
    // goes.
    ~Device()
    {
        if (lockdown)
            lockdownd_client_free(lockdown);
    }
};

RealMobileDevice::RealMobileDevice()
{
    // The device library writes to its sockets (TLS included) with plain
    // write(): a device unplugged in the middle of a write must end that call
    // with an error, not end the program with SIGPIPE.
    static std::once_flag ignored;
    // Ignoring SIGPIPE is process-wide, and call_once makes sure it is set only once however many
    // instances are made.
    std::call_once(ignored, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Unsubscribing joins the watch thread and clears the callback before the members it uses are
// destroyed.
RealMobileDevice::~RealMobileDevice() { notificationUnsubscribe(); }

// Every code not listed, including the plist, SSL and unknown errors, maps to kUndefined;
// timeOutWhenLate runs first where a late missing reply must become kTimedOut.
uint32_t RealMobileDevice::fromLockdown(int lockdownError)
{
    switch (lockdownError) {
    case LOCKDOWN_E_SUCCESS:
        return MobileDeviceResult::kSuccess;
    case LOCKDOWN_E_PASSWORD_PROTECTED:
        return MobileDeviceResult::kPasscodeLocked;
    case LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING:
        return MobileDeviceResult::kNotTrusted;
    case LOCKDOWN_E_USER_DENIED_PAIRING:
        return MobileDeviceResult::kPairingDenied;
    case LOCKDOWN_E_INVALID_HOST_ID:
    case LOCKDOWN_E_MISSING_HOST_ID:
        return MobileDeviceResult::kInvalidHostId;
    case LOCKDOWN_E_MUX_ERROR:
        return MobileDeviceResult::kNotConnected;
    case LOCKDOWN_E_RECEIVE_TIMEOUT:
        return MobileDeviceResult::kTimedOut;
    case LOCKDOWN_E_INVALID_SERVICE:
    case LOCKDOWN_E_MISSING_SERVICE:
    case LOCKDOWN_E_SERVICE_PROHIBITED:
        return MobileDeviceResult::kServiceUnavailable;
    default:
        return MobileDeviceResult::kUndefined;
    }
}

uint32_t RealMobileDevice::fromInstallationProxyError(const QString& error)
{
    // The device names its failure ("APIInternalError", "ApplicationVerificationFailed", ...).
    if (error.isEmpty())
        return MobileDeviceResult::kUndefined;
    // Only these two names mean the service does not know the request; every other name maps to
    // kUndefined, just as an empty one does.
    if (error == QLatin1String("UnknownCommand") || error == QLatin1String("MissingCommand"))
        return MobileDeviceResult::kServiceUnavailable;
    return MobileDeviceResult::kUndefined;
}

// Failures are logged before they are mapped; every code other than a failed connection becomes
// kUndefined.
uint32_t RealMobileDevice::fromSpringBoard(int springBoardError)
{
    switch (springBoardError) {
    case SBSERVICES_E_SUCCESS:
        return MobileDeviceResult::kSuccess;
    case SBSERVICES_E_CONN_FAILED:
        qCInfo(lcOrvane) << "Springboard services: connection failed";
        return MobileDeviceResult::kNotConnected;
    default:
        qCInfo(lcOrvane) << "Springboard services error" << springBoardError;
        return MobileDeviceResult::kUndefined;
    }
}

int RealMobileDevice::timeOutWhenLate(int lockdownError, std::chrono::milliseconds took)
{
    // The library reports a reply that never came as a missing or unreadable
    // one in some calls (a session start answers LOCKDOWN_E_PLIST_ERROR once
    // its receive timed out): such a failure after the library's whole wait
    // is the device not answering in time.
    const bool noReply =
        lockdownError == LOCKDOWN_E_PLIST_ERROR || lockdownError == LOCKDOWN_E_UNKNOWN_ERROR;
    // For example, LOCKDOWN_E_PLIST_ERROR after 26 s becomes RECEIVE_TIMEOUT and so kTimedOut,
    // while the same error after 3 s is passed on unchanged and maps to kUndefined.
    return noReply && took >= std::chrono::seconds(25) ? LOCKDOWN_E_RECEIVE_TIMEOUT : lockdownError;
}

namespace {
// What a lockdown error means, for the log.
const char* lockdownErrorText(int raw)
{
    // These texts are used for the log only; the result codes come from fromLockdown.
    switch (raw) {
    case LOCKDOWN_E_PASSWORD_PROTECTED:
        return "the device is locked with a passcode";
    case LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING:
        return "the device shows the trust dialog and waits for the user";
    case LOCKDOWN_E_USER_DENIED_PAIRING:
        return "the user declined to trust this computer";
    case LOCKDOWN_E_INVALID_HOST_ID:
    case LOCKDOWN_E_MISSING_HOST_ID:
        return "the device does not know this computer's pair record";
    case LOCKDOWN_E_RECEIVE_TIMEOUT:
        return "the device did not answer in time";
    case LOCKDOWN_E_MUX_ERROR:
        return "the connection to the device broke";
    case LOCKDOWN_E_PLIST_ERROR:
    case LOCKDOWN_E_UNKNOWN_ERROR:
        return "the device's reply was missing or unreadable";
    case LOCKDOWN_E_SSL_ERROR:
        return "the session's encryption did not start";
    case LOCKDOWN_E_INVALID_SERVICE:
    case LOCKDOWN_E_MISSING_SERVICE:
    case LOCKDOWN_E_SERVICE_PROHIBITED:
        return "the device does not offer the service";
    default:
        return "the device refused";
    }
}

// Maps a raw lockdown error and logs every failure with the call's name, its meaning, the raw
// number and the mapped code in hex; success is mapped without a log line.
uint32_t mapped(const char* call, int raw)
{
    const uint32_t code = RealMobileDevice::fromLockdown(raw);
    if (raw != LOCKDOWN_E_SUCCESS)
        qCInfo(lcOrvane, "%s: %s (lockdown error %d, 0x%08X)", call, lockdownErrorText(raw), raw,
               code);
    return code;
}
} // namespace

// Runs on the library's event thread. Events without a UDID, and event kinds other than add and
// remove, are dropped before anything is delivered.
void RealMobileDevice::eventCallback(const void* rawEvent, void* context)
{
    const auto* event = static_cast<const idevice_event_t*>(rawEvent);
    auto* self = static_cast<RealMobileDevice*>(context);
    if (!event || !event->udid)
        return;
    DeviceNotification notification;
    notification.device = QString::fromUtf8(event->udid);
    // Every connection type other than network is reported as USB.
    notification.connection = event->conn_type == CONNECTION_NETWORK ? DeviceConnectionType::Network
                                                                     : DeviceConnectionType::Usb;
    switch (event->event) {
    case IDEVICE_DEVICE_ADD:
        notification.kind = DeviceNotification::Arrived;
        break;
    case IDEVICE_DEVICE_REMOVE:
        notification.kind = DeviceNotification::Left;
        break;
    default:
        return;
    }
    self->deliver(notification);
}

void RealMobileDevice::deliver(const DeviceNotification& notification)
{
    // The entry is removed under m_mutex, which is released before m_callbackMutex is taken, so
    // the two locks are never held together here. A later connect for the same UDID then makes a
    // new Device and a new handle.
    if (notification.kind == DeviceNotification::Left) {
        // The handle of a departed device is dropped; running services keep
        // their own reference until they end.
        std::lock_guard lock(m_mutex);
        m_devices.remove(notification.device);
    }
    // The callback runs under m_callbackMutex, so notificationUnsubscribe clearing it waits for a
    // delivery in progress, and a cleared callback is never called.
    std::lock_guard lock(m_callbackMutex);
    if (m_callback)
        m_callback(notification);
}

namespace {

// A count of zero or more means the daemon replied, even when it has no devices; the list is freed
// whenever one was returned.
bool usbmuxdAnswers()
{
    usbmuxd_device_info_t* list = nullptr;
    const int count = usbmuxd_get_device_list(&list);
    if (list)
        usbmuxd_device_list_free(&list);
    return count >= 0;
}

} // namespace

// The caller holds m_watchMutex. An earlier subscription is dropped first, so resubscribing never
// leaves two registered, and m_subscribed records whether the new one succeeded.
bool RealMobileDevice::subscribeLocked()
{
    if (m_subscribed)
        idevice_event_unsubscribe();
    m_subscribed = idevice_event_subscribe([](const idevice_event_t* event,
                                              void* context) { eventCallback(event, context); },
                                           this)
        == IDEVICE_E_SUCCESS;
    return m_subscribed;
}

uint32_t RealMobileDevice::notificationSubscribe(NotificationCallback callback)
{
    // Any earlier watch thread is stopped and joined first, so repeated calls never leave two
    // threads running. The callback is stored before subscribing, so the first arrivals are
    // delivered.
    notificationUnsubscribe();
    {
        std::lock_guard lock(m_callbackMutex);
        m_callback = std::move(callback);
    }
    std::lock_guard lock(m_watchMutex);
    const bool subscribed = subscribeLocked();
    if (!subscribed)
        qCWarning(lcOrvane) << "Could not subscribe to device notifications (is usbmuxd running?)";
    // usbmuxd may start after the program (or be restarted): it is looked
    // for every second, and notifications are subscribed to anew when it
    // comes, which announces the devices it has.
    m_watchStop = false;
    // `answered` starts as whether usbmuxd replied at subscribe time, and the thread resubscribes
    // only when that changes from no reply to a reply. For example: no reply at start, a reply at
    // the third probe, then one resubscription; if usbmuxd goes away and comes back later, there
    // is another.
    m_watch = std::thread([this, answered = usbmuxdAnswers()]() mutable {
        std::unique_lock lock(m_watchMutex);
        while (!m_watchStop) {
            // The wait ends early as soon as m_watchStop is set and notified.
            m_watchChanged.wait_for(lock, Clock::scaled(std::chrono::seconds(1)),
                                    [this] { return m_watchStop; });
            if (m_watchStop)
                break;
            // The lock is released around the probe, so a stop request is not held up by the
            // usbmuxd query; the flag is checked again once the lock is back.
            lock.unlock();
            const bool answers = usbmuxdAnswers();
            lock.lock();
            if (m_watchStop)
                break;
            if (answers && !answered) {
                qCInfo(lcOrvane) << "usbmuxd answers now: looking for its devices";
                subscribeLocked();
            }
            answered = answers;
        }
    });
    return subscribed ? MobileDeviceResult::kSuccess : MobileDeviceResult::kUndefined;
}

// The order matters: set the stop flag and wake the thread, join it outside the lock (it needs the
// lock to leave its loop), then drop the library subscription and finally the callback. Calling
// this when never subscribed does no harm.
void RealMobileDevice::notificationUnsubscribe()
{
    {
        std::lock_guard lock(m_watchMutex);
        m_watchStop = true;
        m_watchChanged.notify_all();
    }
    if (m_watch.joinable())
        m_watch.join();
    {
        std::lock_guard lock(m_watchMutex);
        if (m_subscribed)
            idevice_event_unsubscribe();
        m_subscribed = false;
    }
    std::lock_guard lock(m_callbackMutex);
    m_callback = nullptr;
}

// Only callers that pass create=true, which here means connect, add an entry; every other call
// gets null for an unknown UDID and reports kNotConnected.
std::shared_ptr<RealMobileDevice::Device> RealMobileDevice::device(const QString& udid, bool create)
{
    std::lock_guard lock(m_mutex);
    auto device = m_devices.value(udid);
    if (!device && create) {
        device = std::make_shared<Device>();
        device->udid = udid;
        m_devices.insert(udid, device);
    }
    return device;
}

namespace {

// A plain lockdown client of the device, made when there is none.
lockdownd_error_t ensureClient(RealMobileDevice::Device& d);

} // namespace

// The device handle is made once per entry and then reused; only the lockdown client is ensured on
// each call. The time taken lets timeOutWhenLate turn a late missing reply into a timeout.
uint32_t RealMobileDevice::connect(const QString& udid)
{
    auto d = device(udid, true);
    std::lock_guard lock(d->mutex);
    if (!d->handle) {
        auto handle = std::make_shared<DeviceHandle>();
        const idevice_error_t rc = idevice_new_with_options(
            &handle->device, udid.toUtf8().constData(), IDEVICE_LOOKUP_USBMUX);
        // The entry stays in the map without a handle, so ensureClient reports a mux error until a
        // later connect succeeds.
        if (rc != IDEVICE_E_SUCCESS) {
            qCInfo(lcOrvane) << "Device not reachable:" << udid << "error" << rc;
            handle->device = nullptr;
            return MobileDeviceResult::kNotConnected;
        }
        d->handle = handle;
    }
    const auto started = std::chrono::steady_clock::now();
    const lockdownd_error_t rc = ensureClient(*d);
    return mapped("connect",
                  timeOutWhenLate(rc,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)));
}

namespace {

// Succeeds at once when any client exists, plain or session. Without a handle (connect never
// succeeded) it reports a mux error; a new client is always plain.
lockdownd_error_t ensureClient(RealMobileDevice::Device& d)
{
    if (d.lockdown)
        return LOCKDOWN_E_SUCCESS;
    if (!d.handle)
        return LOCKDOWN_E_MUX_ERROR;
    lockdownd_client_t client = nullptr;
    const lockdownd_error_t rc = lockdownd_client_new(d.handle->device, &client, kLabel);
    if (rc != LOCKDOWN_E_SUCCESS)
        return rc;
    d.lockdown = client;
    d.inSession = false;
    return LOCKDOWN_E_SUCCESS;
}

// Safe to call when there is no client.
void dropClient(RealMobileDevice::Device& d)
{
    // Freeing a client also stops its session.
    if (d.lockdown)
        lockdownd_client_free(d.lockdown);
    d.lockdown = nullptr;
    d.inSession = false;
}

// A lockdown call that got no proper reply (it timed out, or the stream
// broke): the device may still send the late reply, which the next request
// would take for its own, so that client is dropped and the next call makes
// a new connection.
bool lockdownStreamBroken(lockdownd_error_t rc)
{
    // The device's own refusals (passcode, denied pairing, unknown host) return false and keep the
    // client, since the stream is still in step.
    switch (rc) {
    case LOCKDOWN_E_RECEIVE_TIMEOUT:
    case LOCKDOWN_E_MUX_ERROR:
    case LOCKDOWN_E_SSL_ERROR:
    case LOCKDOWN_E_PLIST_ERROR:
    // The library's name for a receive that failed otherwise (a stream cut
    // in the middle of a reply); the device's own refusals have names.
    case LOCKDOWN_E_UNKNOWN_ERROR:
        return true;
    default:
        return false;
    }
}

// Returns rc unchanged, so callers map the original error. If reopening fails, `lockdown` stays
// null, and copyValue and startService then fail until a later call makes a client.
lockdownd_error_t dropWhenBroken(RealMobileDevice::Device& d, lockdownd_error_t rc)
{
    if (lockdownStreamBroken(rc) && d.lockdown) {
        qCInfo(lcOrvane,
               "The lockdown connection got no proper reply (lockdown error %d): it is "
               "closed and a new one opened",
               rc);
        dropClient(d);
        // A plain client (no session): a session is started anew by its caller.
        ensureClient(d);
    }
    return rc;
}

// A null domain reads the global domain. Any failure gives an invalid QVariant, the node is freed
// on every path, and the raw error goes to `code` when one is given.
QVariant valueOf(lockdownd_client_t client, const char* key, lockdownd_error_t* code = nullptr)
{
    plist_t node = nullptr;
    const lockdownd_error_t rc = lockdownd_get_value(client, nullptr, key, &node);
    if (code)
        *code = rc;
    if (rc != LOCKDOWN_E_SUCCESS || !node) {
        if (node)
            plist_free(node);
        return {};
    }
    const QVariant value = Plist::fromNode(node);
    plist_free(node);
    return value;
}

// For example, "16.4.1" gives 16. An unreadable value, including an invalid QVariant that becomes
// an empty string, gives 0.
int majorVersion(const QVariant& productVersion)
{
    bool ok = false;
    const int major = productVersion.toString().section(QLatin1Char('.'), 0, 0).toInt(&ok);
    return ok ? major : 0;
}

} // namespace

// Only the lockdown client is dropped: the entry and its handle stay, so pair, validatePairing and
// startSession can make a new client without another connect.
uint32_t RealMobileDevice::disconnect(const QString& udid)
{
    auto d = device(udid, false);
    if (!d)
        return MobileDeviceResult::kNotConnected;
    std::lock_guard lock(d->mutex);
    dropClient(*d);
    return MobileDeviceResult::kSuccess;
}

QVariant RealMobileDevice::copyValue(const QString& udid, const QString& key)
{
    auto d = device(udid, false);
    if (!d)
        return {};
    std::lock_guard lock(d->mutex);
    // No client means no read is attempted: a disconnected or failed device gives an invalid
    // value.
    if (!d->lockdown)
        return {};
    lockdownd_error_t rc = LOCKDOWN_E_SUCCESS;
    const QVariant value = valueOf(d->lockdown, key.toUtf8().constData(), &rc);
    dropWhenBroken(*d, rc);
    return value;
}

// Reads usbmuxd's record only and never contacts the device; a damaged record counts as not
// paired.
int RealMobileDevice::isPaired(const QString& udid)
{
    RecordState state = RecordState::Missing;
    readPairRecord(udid, &state);
    return state == RecordState::Usable ? 1 : 0;
}

uint32_t RealMobileDevice::pair(const QString& udid)
{
    auto d = device(udid, false);
    if (!d)
        return MobileDeviceResult::kNotConnected;
    RecordState state = RecordState::Missing;
    // Records are taken in this order: a usable record from usbmuxd, else the identity kept for
    // this UDID, else, further down, a new one made from the device's public key.
    QVariantMap record = readPairRecord(udid, &state);
    if (state != RecordState::Usable) {
        std::lock_guard lock(m_mutex);
        record = m_identities.value(udid);
    }
    std::lock_guard lock(d->mutex);
    const lockdownd_error_t connected = ensureClient(*d);
    if (connected != LOCKDOWN_E_SUCCESS)
        return mapped("pair", connected);
    if (record.isEmpty()) {
        // One identity per device, made here once: every further request
        // offers it again, so the trust dialog the device shows stays the one
        // the user is answering.
        const QByteArray publicKey = valueOf(d->lockdown, "DevicePublicKey").toByteArray();
        if (publicKey.isEmpty()) {
            qCWarning(lcOrvane) << "The device gave no public key to pair with";
            return MobileDeviceResult::kUndefined;
        }
        QString error;
        record = PairRecord::create(publicKey, systemBuid(), &error);
        if (record.isEmpty()) {
            qCWarning(lcOrvane) << "No host identity could be made:" << error;
            return MobileDeviceResult::kUndefined;
        }
        qCInfo(lcOrvane) << "Made a host identity for the device" << udid;
        std::lock_guard identities(m_mutex);
        m_identities.insert(udid, record);
    }
    // A record that lacks a system identifier, such as one made when usbmuxd gave none, gets it
    // here; without one the call fails as a configuration error, which maps to kUndefined.
    if (record.value(QStringLiteral("SystemBUID")).toString().isEmpty()) {
        const QString buid = systemBuid();
        if (buid.isEmpty())
            return mapped("pair (no system identifier from usbmuxd)", LOCKDOWN_E_INVALID_CONF);
        record.insert(QStringLiteral("SystemBUID"), buid);
    }
    PairRecordView view(record);
    plist_t response = nullptr;
    const lockdownd_error_t rc =
        lockdownd_pair_with_options(d->lockdown, &view.record, nullptr, &response);
    if (rc != LOCKDOWN_E_SUCCESS) {
        plist_free(response);
        return mapped("pair", dropWhenBroken(*d, rc));
    }
    const QVariantMap answer = response ? Plist::fromNode(response).toMap() : QVariantMap();
    plist_free(response);
    // The escrow bag from the device's reply, and its Wi-Fi address when one can be read, are
    // added, so the saved record carries them.
    const QByteArray escrow = answer.value(QStringLiteral("EscrowBag")).toByteArray();
    if (!escrow.isEmpty())
        record.insert(QStringLiteral("EscrowBag"), escrow);
    const QString wifi = valueOf(d->lockdown, "WiFiAddress").toString();
    if (!wifi.isEmpty())
        record.insert(QStringLiteral("WiFiMACAddress"), wifi);
    const QByteArray bytes = Plist::serialize(record, Plist::Format::Xml);
    uint32_t muxId = 0;
    // The mux id stays 0 when the handle gives none; it is passed to usbmuxd along with the
    // record.
    idevice_get_handle(d->handle->device, &muxId);
    if (usbmuxd_save_pair_record_with_device_id(udid.toUtf8().constData(), muxId, bytes.constData(),
                                                static_cast<uint32_t>(bytes.size()))
        < 0) {
        qCWarning(lcOrvane) << "usbmuxd did not keep the pair record of" << udid;
        return MobileDeviceResult::kUndefined;
    }
    std::lock_guard identities(m_mutex);
    // The kept identity is dropped only after usbmuxd has stored the record; if saving fails, the
    // identity stays for the next attempt.
    m_identities.remove(udid);
    return MobileDeviceResult::kSuccess;
}

// Needs both a known entry (connect first) and a usable usbmuxd record; a missing or damaged
// record gives kInvalidHostId.
uint32_t RealMobileDevice::pairedDevice(const QString& udid, std::shared_ptr<Device>* d,
                                        QVariantMap* record)
{
    *d = device(udid, false);
    if (!*d)
        return MobileDeviceResult::kNotConnected;
    RecordState state = RecordState::Missing;
    *record = readPairRecord(udid, &state);
    return state == RecordState::Usable ? MobileDeviceResult::kSuccess
                                        : MobileDeviceResult::kInvalidHostId;
}

uint32_t RealMobileDevice::validatePairing(const QString& udid)
{
    std::shared_ptr<Device> d;
    QVariantMap record;
    if (const uint32_t rc = pairedDevice(udid, &d, &record); rc != MobileDeviceResult::kSuccess)
        return rc;
    std::lock_guard lock(d->mutex);
    // Validation uses whatever client exists, whether a session or a plain one.
    const lockdownd_error_t connected = ensureClient(*d);
    if (connected != LOCKDOWN_E_SUCCESS)
        return mapped("validatePairing", connected);
    PairRecordView view(record);
    return mapped("validatePairing",
                  dropWhenBroken(*d, lockdownd_validate_pair(d->lockdown, &view.record)));
}

uint32_t RealMobileDevice::startSession(const QString& udid)
{
    std::shared_ptr<Device> d;
    QVariantMap record;
    if (const uint32_t rc = pairedDevice(udid, &d, &record); rc != MobileDeviceResult::kSuccess)
        return rc;
    std::lock_guard lock(d->mutex);
    if (!d->handle)
        return MobileDeviceResult::kNotConnected;
    // A new session always starts from a fresh plain client, so any earlier session ends here
    // first.
    dropClient(*d);
    const lockdownd_error_t connected = ensureClient(*d);
    if (connected != LOCKDOWN_E_SUCCESS)
        return mapped("startSession", connected);
    lockdownd_error_t versionRead = LOCKDOWN_E_SUCCESS;
    const int major = majorVersion(valueOf(d->lockdown, "ProductVersion", &versionRead));
    if (major <= 0) {
        // Without the device's version the library offers TLS 1.0 only,
        // which every device from iOS 10 on refuses: a session is never
        // started on a guess. The caller asks again.
        qCInfo(lcOrvane,
               "startSession: the device did not tell its version (lockdown error %d); "
               "no session is started without it",
               versionRead);
        dropWhenBroken(*d, versionRead);
        // A read that succeeded but gave no usable major version returns kUndefined; a failed read
        // is mapped from its own error.
        return versionRead == LOCKDOWN_E_SUCCESS ? MobileDeviceResult::kUndefined
                                                 : mapped("startSession", versionRead);
    }
    lockdownd_error_t rc = LOCKDOWN_E_UNKNOWN_ERROR;
    const auto started = std::chrono::steady_clock::now();
    if (major >= 7) {
        // The handshake client learns the device's version before the
        // session's TLS starts, so the TLS version the device asks for is
        // offered (1.2 and later from iOS 10); without it the library caps
        // TLS at 1.0. With a record present it neither pairs nor validates.
        dropClient(*d);
        // The plain client is dropped first, so the handshake client replaces it and is the only
        // client this device has.
        lockdownd_client_t client = nullptr;
        rc = lockdownd_client_new_with_handshake(d->handle->device, &client, kLabel);
        if (rc == LOCKDOWN_E_SUCCESS) {
            d->lockdown = client;
            d->inSession = true;
        }
    } else {
        // Older devices speak TLS 1.0, which the plain client offers.
        const QByteArray hostId = record.value(QStringLiteral("HostID")).toString().toUtf8();
        rc = dropWhenBroken(
            *d, lockdownd_start_session(d->lockdown, hostId.constData(), nullptr, nullptr));
        // A failed session start leaves no client at all, so the next call makes a new one.
        d->inSession = rc == LOCKDOWN_E_SUCCESS;
        if (rc != LOCKDOWN_E_SUCCESS)
            dropClient(*d);
    }
    // The elapsed time covers only the session start, not the version read before it.
    return mapped("startSession",
                  timeOutWhenLate(rc,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)));
}

uint32_t RealMobileDevice::stopSession(const QString& udid)
{
    auto d = device(udid, false);
    if (!d)
        return MobileDeviceResult::kNotConnected;
    std::lock_guard lock(d->mutex);
    // Only a running session can be stopped; a plain client or none gives kUndefined.
    if (!d->lockdown || !d->inSession)
        return MobileDeviceResult::kUndefined;
    dropClient(*d);
    // Later value reads get a plain client of their own.
    return mapped("stopSession", ensureClient(*d));
}

uint32_t RealMobileDevice::startService(const QString& udid, const QString& name,
                                        std::unique_ptr<ServiceConnection>* service)
{
    auto d = device(udid, false);
    if (!d)
        return MobileDeviceResult::kNotConnected;
    std::lock_guard lock(d->mutex);
    if (!d->lockdown || !d->handle)
        return MobileDeviceResult::kNotConnected;
    lockdownd_service_descriptor_t descriptor = nullptr;
    // Services start on the current client, normally the session's; a broken stream reopens a
    // plain one, whose later service starts may be refused.
    const lockdownd_error_t rc = dropWhenBroken(
        *d, lockdownd_start_service(d->lockdown, name.toUtf8().constData(), &descriptor));
    if (rc != LOCKDOWN_E_SUCCESS || !descriptor) {
        if (descriptor)
            lockdownd_service_descriptor_free(descriptor);
        // A reported success with no descriptor is treated as an unknown error, so the caller
        // never gets a null service with kSuccess.
        return mapped("startService", rc == LOCKDOWN_E_SUCCESS ? LOCKDOWN_E_UNKNOWN_ERROR : rc);
    }
    *service = RealServiceClients::serviceConnection(d->handle, descriptor, name);
    return MobileDeviceResult::kSuccess;
}

uint32_t RealMobileDevice::afcConnectionOpen(std::unique_ptr<ServiceConnection> service,
                                             std::unique_ptr<AfcConnection>* connection)
{
    // The open calls take no device lock: each works only on the connection it is given.
    return RealServiceClients::openAfc(std::move(service), connection);
}

uint32_t RealMobileDevice::installationProxyOpen(std::unique_ptr<ServiceConnection> service,
                                                 std::unique_ptr<InstallationProxy>* proxy)
{
    return RealServiceClients::openInstallationProxy(std::move(service), proxy);
}

uint32_t RealMobileDevice::springBoardServicesOpen(std::unique_ptr<ServiceConnection> service,
                                                   std::unique_ptr<SpringBoardServices>* services)
{
    return RealServiceClients::openSpringBoardServices(std::move(service), services);
}
