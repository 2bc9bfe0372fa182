/*
 * Plays the device side of a lockdownd connection for tests. serve reads each length-prefixed
 * property list, and answer dispatches it by its Request verb to getValue, pair, startSession or
 * startService; send then writes the reply back as XML with the same prefix. Session state lives
 * in m_sessionId and the flags m_startTls and m_stopTls. Handlers set these, and serve acts on
 * them only after the plain reply has gone out, so TLS starts and stops between messages. While
 * m_ssl is set, readExact and writeAll route all bytes through it.
 */
#include "FakeLockdown.h"

#include <openssl/ssl.h>

#include <QRandomGenerator>
#include <QUuid>

#include "FakeDevice.h"
#include "FakeWire.h"
#include "Plist.h"

namespace {

// Upper bound on a request body: 1 << 20 = 1,048,576 bytes. A prefix above it, or a prefix of
// zero, ends the connection as a protocol failure before any buffer is allocated.
constexpr quint32 kMaxMessage = 1 << 20;
// Sentinel answer from takePairAnswer meaning no scripted outcome, so pair decides from the verb
// and the device's trust list.
const QString kNatural = QStringLiteral("<natural>");

// Returns the value under key only when it is stored as a string. A missing key or any other type
// yields an empty QString, so callers use isEmpty to test for both absence and wrong type.
QString text(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Builds the usual error reply shape: the echoed Request verb plus an Error name, e.g. {Request:
// StartSession, Error: InvalidHostID}.
QVariantMap error(const QString& request, const QString& name)
{
    return {{QStringLiteral("Request"), request}, {QStringLiteral("Error"), name}};
}

} // namespace

FakeLockdown::FakeLockdown(FakeDevice& device, FakeProtocolLog& log, QString systemBuid,
                           PortOpener openPort)
    : m_device(device)
    , m_log(log)
    , m_systemBuid(std::move(systemBuid))
    , m_openPort(std::move(openPort))
{
}

// Reads from the raw socket until a session's TLS starts and from the TLS session after it, so
// serve's framing code does not care which is active.
bool FakeLockdown::readExact(int fd, void* buffer, size_t length)
{
    if (!m_ssl)
        return FakeWire::readExact(fd, buffer, length);
    return FakeWire::readExact(m_ssl, buffer, length);
}

// Under TLS this relies on one SSL_write carrying the whole buffer, and succeeds only if the
// returned count equals the size.
bool FakeLockdown::writeAll(int fd, const QByteArray& bytes)
{
    if (!m_ssl)
        return FakeWire::writeAll(fd, bytes);
    return SSL_write(m_ssl, bytes.constData(), static_cast<int>(bytes.size())) == bytes.size();
}

// Turns the connection into the TLS server side right after the StartSession reply. The protocol
// range follows the device's major version, and the negotiated version string is recorded on the
// device so tests can check it. On a failed handshake the session is freed and m_ssl reset, and
// serve then returns.
bool FakeLockdown::startTls(int fd)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context)
        return false;
    // Below iOS 10 a device speaks TLS 1.0 at most; from iOS 10 on it
    // refuses anything below TLS 1.2.
    if (m_device.majorVersion() < 10) {
        // Security level 0, set here and in the cipher string, lets OpenSSL accept the older
        // ciphers and keys that a TLS 1.0 handshake needs.
        SSL_CTX_set_security_level(context, 0);
        SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(context, TLS1_VERSION);
    } else {
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    }
    SSL_CTX_use_certificate(context, FakeDevice::tlsCertificate());
    SSL_CTX_use_PrivateKey(context, FakeDevice::deviceKey());
    // A non-null m_ssl is what switches readExact and writeAll over to TLS.
    m_ssl = SSL_new(context);
    SSL_CTX_free(context); // the session keeps its own reference
    SSL_set_fd(m_ssl, fd);
    if (SSL_accept(m_ssl) != 1) {
        m_log.fail(
            QStringLiteral("lockdownd: the session's TLS did not start (device of iOS %1): %2")
                .arg(m_device.majorVersion())
                .arg(FakeDevice::tlsErrors()));
        SSL_free(m_ssl);
        m_ssl = nullptr;
        return false;
    }
    m_device.recordSessionTls(QString::fromLatin1(SSL_get_version(m_ssl)));
    return true;
}

// Runs after the StopSession reply has been sent under TLS. It expects the client's close_notify
// as the next record; data or any other error is logged as a failure, but the session is freed
// either way.
void FakeLockdown::stopTls()
{
    if (!m_ssl)
        return;
    // The client closes its TLS with a close_notify and does not wait for
    // one back, so the device reads it and sends none: the connection goes
    // on in plain text from there.
    char byte = 0;
    const int read = SSL_read(m_ssl, &byte, 1);
    if (read > 0 || SSL_get_error(m_ssl, read) != SSL_ERROR_ZERO_RETURN)
        m_log.fail(QStringLiteral("lockdownd: the session's TLS did not end with a close_notify"));
    // Quiet shutdown keeps SSL_free from sending a close_notify of its own, so nothing extra lands
    // on the plain-text stream that follows.
    SSL_set_quiet_shutdown(m_ssl, 1);
    SSL_free(m_ssl);
    m_ssl = nullptr;
}

void FakeLockdown::serve(int fd)
{
    // Frees any TLS session still open on every return path out of serve, leaving m_ssl null for
    // the next call.
    struct EndTls {
        FakeLockdown* self;
        ~EndTls()
        {
            if (self->m_ssl)
                SSL_free(self->m_ssl);
            self->m_ssl = nullptr;
        }
    } endTls{this};
    for (;;) {
        unsigned char prefix[4];
        if (!readExact(fd, prefix, sizeof(prefix)))
            return;
        // Big-endian length: bytes 00 00 01 2C give 300.
        const quint32 length = (quint32(prefix[0]) << 24) | (quint32(prefix[1]) << 16)
            | (quint32(prefix[2]) << 8) | quint32(prefix[3]);
        if (length == 0 || length > kMaxMessage) {
            m_log.fail(QStringLiteral("lockdownd: message length %1").arg(length));
            return;
        }
        QByteArray body(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (!readExact(fd, body.data(), length)) {
            m_log.fail(QStringLiteral("lockdownd: message cut short"));
            return;
        }
        // A silent device still reads each full message, keeping the framing in step, but sends
        // nothing back.
        if (m_device.silent())
            continue;
        const QVariant parsed = Plist::parse(body);
        if (parsed.typeId() != QMetaType::QVariantMap
            || text(parsed.toMap(), "Request").isEmpty()) {
            m_log.fail(QStringLiteral("lockdownd: not a request dictionary"));
            return;
        }
        const QVariantMap request = parsed.toMap();
        const QString verb = text(request, "Request");
        // GetValue with a Key is labelled like "GetValue SomeKey" so a test can target one key;
        // every other request is labelled by its verb alone.
        const QString name = verb == QLatin1String("GetValue") && !text(request, "Key").isEmpty()
            ? verb + QLatin1Char(' ') + text(request, "Key")
            : verb;
        // A false result from beforeReply drops the connection without a reply.
        if (!m_device.beforeReply(FakeDevice::Service::Lockdown, name))
            return;
        bool keepGoing = true;
        const QVariantMap reply = answer(request, &keepGoing);
        if (!keepGoing)
            return;
        if (!send(fd, reply))
            return;
        // The StartSession reply must go out in plain text before the handshake begins.
        // closesDuringTls lets a test cut the connection at that point instead.
        if (m_startTls) {
            m_startTls = false;
            if (m_device.closesDuringTls())
                return;
            if (!startTls(fd))
                return;
        }
        // The StopSession reply is still sent under TLS; only then does stopTls drop back to plain
        // text.
        if (m_stopTls) {
            m_stopTls = false;
            stopTls();
        }
    }
}

bool FakeLockdown::send(int fd, const QVariantMap& answer)
{
    const QByteArray body = Plist::serialize(answer, Plist::Format::Xml);
    const quint32 length = static_cast<quint32>(body.size());
    const char prefix[4] = {char(length >> 24), char(length >> 16), char(length >> 8),
                            char(length)};
    return writeAll(fd, QByteArray(prefix, sizeof(prefix)) + body);
}

// Records each request under the same label that serve builds, then dispatches on the verb. Errors
// are returned as replies and keep the connection open. An unknown verb instead clears keepGoing
// and returns an empty map, which serve never sends.
QVariantMap FakeLockdown::answer(const QVariantMap& request, bool* keepGoing)
{
    const QString verb = text(request, "Request");
    m_device.recordLockdownRequest(verb == QLatin1String("GetValue")
                                           && !text(request, "Key").isEmpty()
                                       ? verb + QLatin1Char(' ') + text(request, "Key")
                                       : verb);
    if (verb == QLatin1String("QueryType"))
        return {{QStringLiteral("Request"), verb},
                {QStringLiteral("Type"), QStringLiteral("com.apple.mobile.lockdown")}};
    if (verb == QLatin1String("GetValue"))
        return getValue(request);
    // From major version 11 on, ValidatePair is refused with InvalidRequest before the pair record
    // is checked at all.
    if (verb == QLatin1String("ValidatePair") && m_device.majorVersion() >= 11)
        return error(verb, QStringLiteral("InvalidRequest"));
    if (verb == QLatin1String("Pair") || verb == QLatin1String("ValidatePair"))
        return pair(verb, request, keepGoing);
    if (verb == QLatin1String("StartSession"))
        return startSession(request, keepGoing);
    if (verb == QLatin1String("StopSession")) {
        // StopSession must name the open session exactly. No open session or a different id gives
        // InvalidSessionID and leaves TLS as it is.
        if (m_sessionId.isEmpty() || text(request, "SessionID") != m_sessionId)
            return error(verb, QStringLiteral("InvalidSessionID"));
        m_sessionId.clear();
        m_stopTls = true;
        return {{QStringLiteral("Request"), verb}};
    }
    if (verb == QLatin1String("StartService"))
        return startService(request, keepGoing);
    if (verb == QLatin1String("Goodbye"))
        return {{QStringLiteral("Request"), verb},
                {QStringLiteral("Result"), QStringLiteral("Success")}};
    m_log.fail(QStringLiteral("lockdownd: unknown request \"%1\"").arg(verb));
    *keepGoing = false;
    return {};
}

// Values live in one flat map: default-domain keys have no colon, and named-domain keys are
// "domain:key". Without a Key, the whole domain comes back with the prefix stripped, so Domain "A"
// turns "A:B" into "B". With a Key, a scripted error is answered instead of the value, and an
// absent key gives MissingValue.
QVariantMap FakeLockdown::getValue(const QVariantMap& request)
{
    const QString verb = QStringLiteral("GetValue");
    const QString domain = text(request, "Domain");
    const QString key = text(request, "Key");
    // Values of a named domain are kept as "domain:key".
    const QString prefix = domain.isEmpty() ? QString() : domain + QLatin1Char(':');
    const QVariantMap values = m_device.values();
    QVariantMap reply{{QStringLiteral("Request"), verb}};
    if (!domain.isEmpty())
        reply.insert(QStringLiteral("Domain"), domain);
    if (key.isEmpty()) {
        QVariantMap all;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // The default domain takes only keys without a colon, so values of named domains never
            // appear in it.
            const bool inDomain = prefix.isEmpty() ? !it.key().contains(QLatin1Char(':'))
                                                   : it.key().startsWith(prefix);
            if (inDomain)
                all.insert(it.key().mid(prefix.size()), it.value());
        }
        reply.insert(QStringLiteral("Value"), all);
        return reply;
    }
    reply.insert(QStringLiteral("Key"), key);
    const QString scripted = m_device.takeGetValueError(prefix + key);
    if (!scripted.isEmpty()) {
        reply.insert(QStringLiteral("Error"), scripted);
        return reply;
    }
    const auto found = values.constFind(prefix + key);
    if (found == values.cend()) {
        reply.insert(QStringLiteral("Error"), QStringLiteral("MissingValue"));
        return reply;
    }
    reply.insert(QStringLiteral("Value"), found.value());
    return reply;
}

// Serves both Pair and ValidatePair. A record lacking HostID or any of the three certificates, or
// a request without ProtocolVersion, ends the connection. Private keys in the record, or a device
// certificate not built on the device's key, are logged as failures but still answered.
QVariantMap FakeLockdown::pair(const QString& verb, const QVariantMap& request, bool* keepGoing)
{
    const QVariantMap record = request.value(QStringLiteral("PairRecord")).toMap();
    const QString hostId = text(record, "HostID");
    const QByteArray deviceCertificate =
        record.value(QStringLiteral("DeviceCertificate")).toByteArray();
    if (hostId.isEmpty() || deviceCertificate.isEmpty()
        || record.value(QStringLiteral("HostCertificate")).toByteArray().isEmpty()
        || record.value(QStringLiteral("RootCertificate")).toByteArray().isEmpty()
        || text(request, "ProtocolVersion").isEmpty()) {
        m_log.fail(QStringLiteral("lockdownd: %1 without a complete pair record").arg(verb));
        *keepGoing = false;
        return {};
    }
    if (record.contains(QStringLiteral("HostPrivateKey"))
        || record.contains(QStringLiteral("RootPrivateKey")))
        m_log.fail(
            QStringLiteral("lockdownd: %1 sent the host's private keys to the device").arg(verb));
    if (!FakeDevice::certificateHoldsPublicKey(deviceCertificate))
        m_log.fail(
            QStringLiteral("lockdownd: %1 with a device certificate not made on the device's key")
                .arg(verb));

    // The HostID is recorded on every Pair attempt, including one that ends in an error.
    if (verb == QLatin1String("Pair"))
        m_device.recordPairHostId(hostId);
    QString scripted = m_device.takePairAnswer(verb);
    // A locked device answers Pair with PasswordProtected whatever was scripted.
    if (verb == QLatin1String("Pair") && m_device.locked())
        scripted = QStringLiteral("PasswordProtected");
    QString outcome = scripted;
    // For the sentinel, Pair succeeds outright, while ValidatePair succeeds only for a host
    // already trusted. An empty scripted answer means success for either verb; any other string is
    // returned as the Error.
    if (scripted == kNatural) {
        if (verb == QLatin1String("Pair"))
            outcome = QString();
        else
            outcome = m_device.trustsHost(hostId) ? QString() : QStringLiteral("InvalidHostID");
    }
    if (!outcome.isEmpty())
        return error(verb, outcome);
    // A successful Pair adds the host to the trusted set that StartSession and ValidatePair check,
    // and returns a 32-byte random EscrowBag.
    if (verb == QLatin1String("Pair")) {
        m_device.trustHost(hostId);
        QByteArray escrow(32, Qt::Uninitialized);
        for (char& byte : escrow)
            byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
        return {{QStringLiteral("Request"), verb}, {QStringLiteral("EscrowBag"), escrow}};
    }
    return {{QStringLiteral("Request"), verb}};
}

// A missing HostID is a protocol failure. SystemBUID is optional, but when sent it must match the
// one this object was given. Only one session may be open, so a second StartSession gets
// SessionActive, and an untrusted host gets InvalidHostID. On success an upper-case UUID becomes
// the session id and m_startTls tells serve to upgrade after the reply.
QVariantMap FakeLockdown::startSession(const QVariantMap& request, bool* keepGoing)
{
    const QString verb = QStringLiteral("StartSession");
    const QString hostId = text(request, "HostID");
    if (hostId.isEmpty()) {
        m_log.fail(QStringLiteral("lockdownd: StartSession without HostID"));
        *keepGoing = false;
        return {};
    }
    if (request.contains(QStringLiteral("SystemBUID"))
        && text(request, "SystemBUID") != m_systemBuid)
        m_log.fail(
            QStringLiteral("lockdownd: StartSession with a SystemBUID usbmuxd never gave out"));
    if (!m_sessionId.isEmpty())
        return error(verb, QStringLiteral("SessionActive"));
    if (!m_device.trustsHost(hostId))
        return error(verb, QStringLiteral("InvalidHostID"));
    m_sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_startTls = true;
    return {{QStringLiteral("Request"), verb},
            {QStringLiteral("SessionID"), m_sessionId},
            {QStringLiteral("EnableSessionSSL"), true}};
}

// Records the request with its service name, in addition to the label answer recorded. Checks run
// in order: no session gives SessionInactive, then a scripted answer applies, then a locked device
// gives PasswordProtected, each as an error carrying the Service. Next come the device's extra
// services with their own TLS flag. Of the rest, only the three built-in names are served, without
// TLS.
QVariantMap FakeLockdown::startService(const QVariantMap& request, bool* keepGoing)
{
    const QString verb = QStringLiteral("StartService");
    const QString service = text(request, "Service");
    if (service.isEmpty()) {
        m_log.fail(QStringLiteral("lockdownd: StartService without Service"));
        *keepGoing = false;
        return {};
    }
    m_device.recordLockdownRequest(verb + QLatin1Char(' ') + service);
    if (m_sessionId.isEmpty())
        return error(verb, QStringLiteral("SessionInactive"));
    QString scripted = m_device.takeStartServiceAnswer();
    // A scripted answer takes precedence over the lock state.
    if (scripted.isEmpty() && m_device.locked())
        scripted = QStringLiteral("PasswordProtected");
    if (!scripted.isEmpty()) {
        QVariantMap reply = error(verb, scripted);
        reply.insert(QStringLiteral("Service"), service);
        return reply;
    }
    if (const auto extra = m_device.extraService(service))
        return {{QStringLiteral("Request"), verb},
                {QStringLiteral("Service"), service},
                {QStringLiteral("Port"), qint64(m_openPort(service))},
                {QStringLiteral("EnableServiceSSL"), extra->tls}};
    // Any name that is neither an extra service nor one of these three gets InvalidService, and no
    // port is opened for it.
    if (service != QLatin1String("com.apple.afc")
        && service != QLatin1String("com.apple.mobile.installation_proxy")
        && service != QLatin1String("com.apple.springboardservices")) {
        QVariantMap reply = error(verb, QStringLiteral("InvalidService"));
        reply.insert(QStringLiteral("Service"), service);
        return reply;
    }
    const quint16 port = m_openPort(service);
    return {{QStringLiteral("Request"), verb},
            {QStringLiteral("Service"), service},
            {QStringLiteral("Port"), qint64(port)},
            {QStringLiteral("EnableServiceSSL"), false}};
}
