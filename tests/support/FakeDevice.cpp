/*
 * Holds the state of one fake device: its lockdown values, the answers tests script for pairing,
 * services, app services and AFC, and the records of what it was asked. One mutex guards all of
 * it, so protocol handler threads and the test can use it at the same time. The test fills scripts
 * through the set, script and fail calls, and the handlers consume them through the take calls,
 * one answer per request, falling back to a device's usual answer once a script is empty. Stalls
 * and drops are applied in beforeReply, which blocks the handler's thread on a condition variable.
 * The RSA key, its PEM and the TLS certificate are statics built on first use and shared by every
 * device in the process.
 */
#include "FakeDevice.h"

#include <atomic>

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QRandomGenerator>

#include "Clock.h"

namespace {

// Shared by every FakeDevice and by takeNewDeviceId. The atomic post-increment gives each device a
// distinct id even when devices are created on different threads.
std::atomic<quint32> g_nextDeviceId{1};

} // namespace

// The device's RSA key, made once per test run: libimobiledevice builds the
// pairing certificates on its public half.
EVP_PKEY* FakeDevice::deviceKey()
{
    // A function-local static is initialised once, even when several threads call this at the same
    // time. It is null if key generation fails, which makePublicKeyPem and
    // certificateHoldsPublicKey check for.
    static EVP_PKEY* key = EVP_RSA_gen(2048);
    return key;
}

namespace {

// The public key as lockdownd hands it out: PKCS#1 "RSA PUBLIC KEY" PEM.
QByteArray makePublicKeyPem()
{
    EVP_PKEY* key = FakeDevice::deviceKey();
    if (!key)
        return {};
    QByteArray pem;
    // Selecting only the public key with the "type-specific" structure gives the PKCS#1 form ("RSA
    // PUBLIC KEY") rather than SubjectPublicKeyInfo ("PUBLIC KEY").
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY,
                                                          "PEM", "type-specific", nullptr);
    unsigned char* data = nullptr;
    size_t length = 0;
    // If the context cannot be made or encoding fails, the result is an empty QByteArray. On
    // success OpenSSL allocates the buffer, which is copied into the QByteArray and then freed.
    if (ctx && OSSL_ENCODER_to_data(ctx, &data, &length) == 1) {
        pem = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
        OPENSSL_free(data);
    }
    OSSL_ENCODER_CTX_free(ctx);
    return pem;
}

// Gives one key for all spellings of a folder, used by the extra entries and extra file info.
// Trailing slashes are stripped but a lone "/" is kept, then a leading slash is added: "DCIM//"
// becomes "/DCIM", and "", "/" and "///" all become "/".
QString normalisedDir(const QString& devicePath)
{
    QString path = devicePath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return path;
}

} // namespace

FakeDevice::FakeDevice(const QString& afcRoot)
    : m_deviceId(g_nextDeviceId++)
    , m_afcRoot(afcRoot)
{
    // Distinct ids per device: libusbmuxd remembers the devices it has seen.
    const quint64 random = QRandomGenerator::global()->generate64();
    // The id fills 8 hex digits and the 64-bit random number fills at most 16 digits, zero-padded
    // to 32, giving 40 hex characters. For example, id 1 gives "00000001", then 16 zeros, then 16
    // random digits.
    m_udid = QStringLiteral("%1%2")
                 .arg(m_deviceId.load(), 8, 16, QLatin1Char('0'))
                 .arg(random, 32, 16, QLatin1Char('0'));
    m_values = {
        {QStringLiteral("DeviceClass"), QStringLiteral("iPhone")},
        {QStringLiteral("ProductVersion"), QStringLiteral("16.7.2")},
        {QStringLiteral("BuildVersion"), QStringLiteral("20H115")},
        {QStringLiteral("ProductType"), QStringLiteral("iPhone10,4")},
        {QStringLiteral("ProductName"), QStringLiteral("iPhone OS")},
        {QStringLiteral("DeviceName"), QStringLiteral("Test iPhone")},
        {QStringLiteral("UniqueDeviceID"), m_udid},
        {QStringLiteral("WiFiAddress"), QStringLiteral("a4:c3:f0:11:22:33")},
        {QStringLiteral("DevicePublicKey"), publicKeyPem()},
    };
}

// Changes only the usbmuxd number. The UDID and all values stay the same, as for the same device
// plugged in again.
void FakeDevice::takeNewDeviceId() { m_deviceId = g_nextDeviceId++; }

QByteArray FakeDevice::publicKeyPem()
{
    static const QByteArray pem = makePublicKeyPem();
    return pem;
}

X509* FakeDevice::tlsCertificate()
{
    static X509* certificate = [] {
        X509* made = X509_new();
        // X.509 versions count from zero, so 2 makes a v3 certificate. It is valid from now for
        // 365 days and signed with its own key, so it is self-signed.
        X509_set_version(made, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(made), 1);
        X509_gmtime_adj(X509_getm_notBefore(made), 0);
        X509_gmtime_adj(X509_getm_notAfter(made), 60L * 60 * 24 * 365);
        X509_set_pubkey(made, deviceKey());
        X509_sign(made, deviceKey(), EVP_sha256());
        return made;
    }();
    return certificate;
}

QString FakeDevice::tlsErrors()
{
    QStringList errors;
    // ERR_get_error pops the oldest error and returns 0 once the queue is empty, so the loop
    // empties the queue. Each text is cut to the 255 characters the buffer holds. With no errors
    // queued the result is an empty string.
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof(text));
        errors.append(QString::fromLatin1(text));
    }
    return errors.join(QStringLiteral("; "));
}

bool FakeDevice::certificateHoldsPublicKey(const QByteArray& certificatePem)
{
    // The BIO reads the caller's bytes in place. It can be freed once PEM_read_bio_X509 has made
    // its own X509. Unparseable PEM gives a null certificate, and therefore false.
    BIO* bio = BIO_new_mem_buf(certificatePem.constData(), static_cast<int>(certificatePem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    const bool same =
        certificate && deviceKey() && EVP_PKEY_eq(X509_get0_pubkey(certificate), deviceKey()) == 1;
    X509_free(certificate);
    return same;
}

void FakeDevice::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    // An invalid QVariant removes the key, so value() then returns an invalid QVariant as well.
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
}

QVariant FakeDevice::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

QVariantMap FakeDevice::values() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

void FakeDevice::scriptPairAnswers(const QStringList& answers)
{
    std::lock_guard lock(m_mutex);
    m_pairAnswers = answers;
}

void FakeDevice::scriptValidatePairAnswers(const QStringList& answers)
{
    std::lock_guard lock(m_mutex);
    m_validateAnswers = answers;
}

void FakeDevice::scriptStartServiceAnswers(const QStringList& answers)
{
    std::lock_guard lock(m_mutex);
    m_startServiceAnswers = answers;
}

void FakeDevice::trustHost(const QString& hostId)
{
    std::lock_guard lock(m_mutex);
    m_trustedHosts.insert(hostId);
}

bool FakeDevice::trustsHost(const QString& hostId) const
{
    std::lock_guard lock(m_mutex);
    return m_trustedHosts.contains(hostId);
}

void FakeDevice::forgetHosts()
{
    std::lock_guard lock(m_mutex);
    m_trustedHosts.clear();
}

void FakeDevice::lockFor(std::chrono::milliseconds nominal)
{
    std::lock_guard lock(m_mutex);
    m_lockDuration = nominal;
    // Clearing the deadline means that lockFor(0) unlocks at once, and that a new lock restarts
    // its count at the next refused request.
    m_lockedUntil = {};
}

bool FakeDevice::locked()
{
    std::lock_guard lock(m_mutex);
    // The first call after lockFor starts the timer and returns true. Later calls compare against
    // the deadline. A default deadline is the clock's epoch, so a device never locked always reads
    // as unlocked.
    if (m_lockDuration.count() > 0) {
        // The time runs from the first request the lock refuses.
        m_lockedUntil = std::chrono::steady_clock::now() + Clock::scaled(m_lockDuration);
        m_lockDuration = {};
        return true;
    }
    return std::chrono::steady_clock::now() < m_lockedUntil;
}

void FakeDevice::failGetValue(const QString& key, const QString& error, int times)
{
    std::lock_guard lock(m_mutex);
    m_getValueErrors.insert(key, {error, times});
}

QString FakeDevice::takeGetValueError(const QString& key)
{
    std::lock_guard lock(m_mutex);
    auto it = m_getValueErrors.find(key);
    if (it == m_getValueErrors.end())
        return {};
    const QString error = it->first;
    // The count is decremented before the test, so a `times` of 0 or less still fails one request.
    // A second failGetValue for the same key replaces both the error and the count.
    if (--it->second <= 0)
        m_getValueErrors.erase(it);
    return error;
}

void FakeDevice::stallReplies(Service service, std::chrono::milliseconds hold,
                              const QString& request, int times)
{
    std::lock_guard lock(m_mutex);
    // Replaces any earlier stall. A `times` of 0 means no limit (see beforeReply).
    m_stall = {true, service, request, hold, times};
}

void FakeDevice::releaseReplies()
{
    std::lock_guard lock(m_mutex);
    m_stall = {};
    // Waiters compare this counter with the value they saw when they began waiting. A bump
    // therefore wakes every reply held so far, and a stall set later does not undo the release.
    ++m_releases;
    m_replyGate.notify_all();
}

int FakeDevice::heldReplies(Service service) const
{
    std::lock_guard lock(m_mutex);
    // Indexed by the enum's value: Lockdown is 0 and Afc is 1.
    return m_held[static_cast<int>(service)];
}

void FakeDevice::dropNextConnection(Service service, const QString& request)
{
    std::lock_guard lock(m_mutex);
    m_drop = {true, service, request};
}

bool FakeDevice::beforeReply(Service service, const QString& request)
{
    std::unique_lock lock(m_mutex);
    const auto matches = [&](Service s, const QString& name) {
        return s == service && (name.isEmpty() || name == request);
    };
    // A matching drop wins over a stall and is used only once. In both a drop and a stall, an
    // empty request name matches any request.
    if (m_drop.active && matches(m_drop.service, m_drop.request)) {
        m_drop = {};
        return false;
    }
    if (!m_stall.active || !matches(m_stall.service, m_stall.request))
        return true;
    const quint64 releases = m_releases;
    const auto until = std::chrono::steady_clock::now() + m_stall.hold;
    // Only a positive count is decremented. For example, times = 2 holds two requests and then
    // clears the stall, while times = 0 leaves it active until releaseReplies.
    if (m_stall.times > 0 && --m_stall.times == 0)
        m_stall.active = false;
    int& held = m_held[static_cast<int>(service)];
    ++held;
    // The hold is measured in real steady-clock time, not scaled. wait_until releases the mutex
    // while waiting, so releaseReplies and heldReplies can run. Both a timeout and a release
    // return true, so the reply is sent late.
    m_replyGate.wait_until(lock, until, [&] { return m_releases != releases; });
    --held;
    return true;
}

int FakeDevice::majorVersion() const
{
    // "16.7.2" gives section "16", which gives 16. A missing or non-numeric version gives 0.
    return value(QStringLiteral("ProductVersion"))
        .toString()
        .section(QLatin1Char('.'), 0, 0)
        .toInt();
}

QStringList FakeDevice::sessionTlsVersions() const
{
    std::lock_guard lock(m_mutex);
    return m_sessionTls;
}

void FakeDevice::recordSessionTls(const QString& version)
{
    std::lock_guard lock(m_mutex);
    m_sessionTls.append(version);
}

QStringList FakeDevice::pairHostIds() const
{
    std::lock_guard lock(m_mutex);
    return m_pairHostIds;
}

void FakeDevice::recordPairHostId(const QString& hostId)
{
    std::lock_guard lock(m_mutex);
    m_pairHostIds.append(hostId);
}

void FakeDevice::addDirectoryEntry(const QString& devicePath, const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_extraEntries[normalisedDir(devicePath)].append(name);
}

QStringList FakeDevice::extraDirectoryEntries(const QString& devicePath) const
{
    std::lock_guard lock(m_mutex);
    return m_extraEntries.value(normalisedDir(devicePath));
}

void FakeDevice::addFileInfo(const QString& devicePath, const QString& key, const QString& value)
{
    std::lock_guard lock(m_mutex);
    m_extraInfo[normalisedDir(devicePath)].append({key, value});
}

QList<QPair<QString, QString>> FakeDevice::extraFileInfo(const QString& devicePath) const
{
    std::lock_guard lock(m_mutex);
    return m_extraInfo.value(normalisedDir(devicePath));
}

QStringList FakeDevice::lockdownRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeDevice::recordLockdownRequest(const QString& request)
{
    std::lock_guard lock(m_mutex);
    m_requests.append(request);
}

QString FakeDevice::takePairAnswer(const QString& request)
{
    std::lock_guard lock(m_mutex);
    // Any request other than "Pair" takes from the ValidatePair script. "<natural>" marks an empty
    // script and is kept apart from the empty string, which means success.
    QStringList& script = request == QLatin1String("Pair") ? m_pairAnswers : m_validateAnswers;
    if (script.isEmpty())
        return QStringLiteral("<natural>");
    return script.takeFirst();
}

QString FakeDevice::takeStartServiceAnswer()
{
    std::lock_guard lock(m_mutex);
    // An empty script gives the empty string, which means success.
    return m_startServiceAnswers.isEmpty() ? QString() : m_startServiceAnswers.takeFirst();
}

void FakeDevice::setApps(const QVariantMap& apps)
{
    std::lock_guard lock(m_mutex);
    m_apps = apps;
}

QVariantMap FakeDevice::apps() const
{
    std::lock_guard lock(m_mutex);
    return m_apps;
}

void FakeDevice::setIcon(const QString& bundleId, const QByteArray& png)
{
    std::lock_guard lock(m_mutex);
    m_icons.insert(bundleId, png);
}

QByteArray FakeDevice::icon(const QString& bundleId) const
{
    std::lock_guard lock(m_mutex);
    return m_icons.value(bundleId);
}

void FakeDevice::scriptAppServiceAnswers(const QStringList& answers)
{
    std::lock_guard lock(m_mutex);
    m_appServiceAnswers = answers;
}

QString FakeDevice::takeAppServiceAnswer()
{
    std::lock_guard lock(m_mutex);
    return m_appServiceAnswers.isEmpty() ? QStringLiteral("Complete")
                                         : m_appServiceAnswers.takeFirst();
}

void FakeDevice::answerAfcWith(const QString& request, quint64 status, int times)
{
    std::lock_guard lock(m_mutex);
    m_afcAnswers.insert(request, {status, times});
}

bool FakeDevice::takeAfcAnswer(const QString& request, quint64* status)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_afcAnswers.find(request);
    if (found == m_afcAnswers.end())
        return false;
    *status = found->first;
    // Like failGetValue, a count of 0 or less still answers once. *status is written only when
    // true is returned.
    if (--found->second <= 0)
        m_afcAnswers.erase(found);
    return true;
}

QList<QPair<QString, quint64>> FakeDevice::afcFileTimes() const
{
    std::lock_guard lock(m_mutex);
    return m_afcFileTimes;
}

void FakeDevice::recordAfcFileTime(const QString& devicePath, quint64 nanoseconds)
{
    std::lock_guard lock(m_mutex);
    m_afcFileTimes.append({devicePath, nanoseconds});
}

QStringList FakeDevice::appServiceRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_appServiceRequests;
}

void FakeDevice::recordAppServiceRequest(const QString& request)
{
    std::lock_guard lock(m_mutex);
    m_appServiceRequests.append(request);
}

void FakeDevice::addService(const QString& name, ExtraService service)
{
    std::lock_guard lock(m_mutex);
    m_extraServices.insert(name, std::move(service));
}

std::optional<FakeDevice::ExtraService> FakeDevice::extraService(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_extraServices.constFind(name);
    if (found == m_extraServices.cend())
        return std::nullopt;
    // The optional is built from a copy of the stored ExtraService, so the caller can run `serve`
    // after the lock is released, and addService can replace the entry meanwhile.
    return found.value();
}
