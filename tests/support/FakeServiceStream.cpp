#include "FakeServiceStream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QStringList>

#include "FakeDevice.h"
#include "FakeWire.h"

namespace {

constexpr quint32 kMaxFrame = 8u << 20;

// A service's certificate: self-signed on the device's key.
X509* serviceCertificate()
{
    static X509* certificate = [] {
        X509* made = X509_new();
        X509_set_version(made, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(made), 2);
        X509_gmtime_adj(X509_getm_notBefore(made), 0);
        X509_gmtime_adj(X509_getm_notAfter(made), 60L * 60 * 24 * 365);
        X509_set_pubkey(made, FakeDevice::deviceKey());
        X509_sign(made, FakeDevice::deviceKey(), EVP_sha256());
        return made;
    }();
    return certificate;
}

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
    SSL_CTX_use_certificate(context, serviceCertificate());
    SSL_CTX_use_PrivateKey(context, FakeDevice::deviceKey());
    m_ssl = SSL_new(context);
    SSL_CTX_free(context); // the connection keeps its own reference
    SSL_set_fd(m_ssl, m_fd);
    if (SSL_accept(m_ssl) != 1) {
        QStringList errors;
        while (const unsigned long code = ERR_get_error()) {
            char text[256];
            ERR_error_string_n(code, text, sizeof(text));
            errors.append(QString::fromLatin1(text));
        }
        m_log.fail(QStringLiteral("%1: the service's TLS did not start: %2")
                       .arg(m_service, errors.join(QStringLiteral("; "))));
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
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const int n = SSL_read(m_ssl, out + done, static_cast<int>(length - done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FakeServiceStream::writeAll(const QByteArray& bytes)
{
    std::lock_guard lock(m_writeMutex);
    if (!m_ssl)
        return FakeWire::writeAll(m_fd, bytes);
    return bytes.isEmpty()
        || SSL_write(m_ssl, bytes.constData(), static_cast<int>(bytes.size())) == bytes.size();
}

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
