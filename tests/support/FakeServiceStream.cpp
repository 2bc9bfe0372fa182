/*
 * Frames a service connection as a 4-byte big-endian length plus a property list, the same framing
 * lockdownd uses, optionally over TLS 1.2 or later once startTls succeeds. readExact and writeAll
 * choose the socket or the TLS session by whether m_ssl is set. Writes are serialized by
 * m_writeMutex, so several threads can send on one stream. The destructor frees any TLS session
 * but does not close the fd.
 */
#include "FakeServiceStream.h"

#include <openssl/ssl.h>

#include "FakeDevice.h"
#include "FakeWire.h"

namespace {

// 8u << 20 = 8,388,608 bytes, the largest frame receivePlist accepts.
constexpr quint32 kMaxFrame = 8u << 20;

} // namespace

FakeServiceStream::FakeServiceStream(int fd, FakeProtocolLog& log, QString service)
    : m_fd(fd)
    , m_log(log)
    , m_service(std::move(service))
{
}

FakeServiceStream::~FakeServiceStream()
{
    if (m_ssl)
        SSL_free(m_ssl);
}

bool FakeServiceStream::startTls()
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context)
        return false;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_use_certificate(context, FakeDevice::tlsCertificate());
    SSL_CTX_use_PrivateKey(context, FakeDevice::deviceKey());
    m_ssl = SSL_new(context);
    SSL_CTX_free(context); // the connection keeps its own reference
    SSL_set_fd(m_ssl, m_fd);
    // On a failed handshake m_ssl is reset, so the stream would fall back to the plain socket.
    if (SSL_accept(m_ssl) != 1) {
        m_log.fail(QStringLiteral("%1: the service's TLS did not start: %2")
                       .arg(m_service, FakeDevice::tlsErrors()));
        SSL_free(m_ssl);
        m_ssl = nullptr;
        return false;
    }
    return true;
}

bool FakeServiceStream::readExact(void* buffer, size_t length)
{
    if (!m_ssl)
        return FakeWire::readExact(m_fd, buffer, length);
    return FakeWire::readExact(m_ssl, buffer, length);
}

bool FakeServiceStream::writeAll(const QByteArray& bytes)
{
    std::lock_guard lock(m_writeMutex);
    if (!m_ssl)
        return FakeWire::writeAll(m_fd, bytes);
    // An empty write succeeds without calling SSL_write.
    return bytes.isEmpty()
        || SSL_write(m_ssl, bytes.constData(), static_cast<int>(bytes.size())) == bytes.size();
}

// Returns nullopt on a hangup, a zero or oversized length, a short body or unparseable data. Every
// case is logged except a failed read of the prefix.
std::optional<QVariant> FakeServiceStream::receivePlist()
{
    unsigned char prefix[4];
    if (!readExact(prefix, sizeof(prefix)))
        return std::nullopt;
    const quint32 length = (quint32(prefix[0]) << 24) | (quint32(prefix[1]) << 16)
        | (quint32(prefix[2]) << 8) | quint32(prefix[3]);
    if (length == 0 || length > kMaxFrame) {
        m_log.fail(QStringLiteral("%1: message length %2").arg(m_service).arg(length));
        return std::nullopt;
    }
    QByteArray body(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (!readExact(body.data(), length)) {
        m_log.fail(QStringLiteral("%1: message cut short").arg(m_service));
        return std::nullopt;
    }
    QString error;
    const QVariant parsed = Plist::parse(body, &error);
    if (!parsed.isValid()) {
        m_log.fail(QStringLiteral("%1: not a property list (%2)").arg(m_service, error));
        return std::nullopt;
    }
    return parsed;
}

bool FakeServiceStream::sendPlist(const QVariant& value, Plist::Format format)
{
    const QByteArray body = Plist::serialize(value, format);
    const quint32 length = static_cast<quint32>(body.size());
    const char prefix[4] = {char(length >> 24), char(length >> 16), char(length >> 8),
                            char(length)};
    return writeAll(QByteArray(prefix, sizeof(prefix)) + body);
}
