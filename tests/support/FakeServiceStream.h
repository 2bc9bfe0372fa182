#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "Plist.h"

class FakeProtocolLog;

// One connection to a service of a fake device, seen from the device: plain,
// or within the service's own TLS once startTls() has run, and the
// property-list framing of lockdown services (a 4-byte big-endian length,
// then the list). Writes are serialised, so a relay from another thread may
// write while the serving thread reads.
class FakeServiceStream {
public:
    FakeServiceStream(int fd, FakeProtocolLog& log, QString service);
    ~FakeServiceStream();
    FakeServiceStream(const FakeServiceStream&) = delete;
    FakeServiceStream& operator=(const FakeServiceStream&) = delete;

    // The device's side of the service's TLS, on the device's own key (at
    // least TLS 1.2, as current devices speak it). False, and a failure
    // logged, when the client's handshake does not complete.
    bool startTls();
    bool encrypted() const { return m_ssl != nullptr; }

    bool readExact(void* buffer, size_t length);
    bool writeAll(const QByteArray& bytes);
    // A framed property list; std::nullopt when the client hung up or the
    // connection was cut (no failure logged) or the frame is not a property
    // list (a failure logged).
    std::optional<QVariant> receivePlist();
    bool sendPlist(const QVariant& value, Plist::Format format);

private:
    int m_fd;
    FakeProtocolLog& m_log;
    QString m_service;
    struct ssl_st* m_ssl = nullptr;
    std::mutex m_writeMutex;
};
