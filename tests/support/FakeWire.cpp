/*
 * Blocking helpers that move whole buffers over a socket or a started TLS connection, the
 * little-endian packing used by the fake protocols, and the failure log. readExact and writeAll
 * loop until every byte has moved, so callers never see a partial transfer. FakeProtocolLog::fail
 * may be called from any connection thread.
 */
#include "FakeWire.h"

#include "Log.h"

#include <cerrno>
#include <cstring>

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace FakeWire {

bool readExact(int fd, void* buffer, size_t length)
{
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::recv(fd, out + done, length - done, 0);
        // A peer that closes before length bytes arrive gives false, so a half-read message counts
        // as a hang-up.
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool readExact(SSL* ssl, void* buffer, size_t length)
{
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const int n = SSL_read(ssl, out + done, static_cast<int>(length - done));
        // Any SSL_read result of zero or less, including a TLS close, ends the read with false.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t length)
{
    const auto* in = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal.
        const ssize_t n = ::send(fd, in + done, length - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void appendLe32(QByteArray& out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

void appendLe64(QByteArray& out, quint64 value)
{
    for (int i = 0; i < 8; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Least significant byte first: bytes 10 00 00 00 give 16.
quint32 le32(const char* bytes)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

quint64 le64(const char* bytes)
{
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

} // namespace FakeWire

void FakeProtocolLog::fail(const QString& what)
{
    qCWarning(lcOrvane).noquote() << "fake device:" << what;
    // The warning is written before the lock is taken; the list itself is guarded because
    // connection threads report at the same time.
    std::lock_guard lock(m_mutex);
    m_failures.append(what);
}

QStringList FakeProtocolLog::failures() const
{
    std::lock_guard lock(m_mutex);
    return m_failures;
}

void FakeProtocolLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}
