/*
 * Stands in for the usbmuxd daemon on a Unix socket during tests. start() binds the socket, points
 * USBMUXD_SOCKET_ADDRESS at it and runs an accept thread, which gives each client connection its
 * own thread running serve(). serve() reads plist packets with a 16-byte header and answers device
 * listing, Listen, BUID and pair-record requests from shared state. A Connect turns the socket
 * into one device stream, served by FakeLockdown, FakeAppServices, FakeAfc or a device's extra
 * service. attach() and detach() change the attached devices and push events to listening clients,
 * and m_mutex guards all of this shared state.
 */
#include "FakeUsbmuxd.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include "FakeAfc.h"
#include "FakeAppServices.h"
#include "FakeDevice.h"
#include "FakeLockdown.h"
#include "Plist.h"

namespace {

// Each packet starts with four little-endian 32-bit words: the total length including these 16
// bytes, the protocol version, the message type and the tag.
constexpr quint32 kHeaderSize = 16;
constexpr quint32 kProtocolPlist = 1;
constexpr quint32 kMessagePlist = 8;
// 1 << 20 is 1,048,576 bytes, the largest packet length serve() accepts, header included.
constexpr quint32 kMaxMessage = 1 << 20;
// The lockdown port needs no prior openServicePort(); a Connect to any other port needs one.
constexpr quint16 kLockdownPort = 62078;

// usbmuxd's result numbers.
constexpr quint32 kResultOk = 0;
constexpr quint32 kResultBadDevice = 2;
constexpr quint32 kResultConnectionRefused = 3;

// Gives an empty string both when the key is missing and when it holds a non-string, so callers
// treat a wrong-typed field as absent.
QString stringField(const QVariantMap& message, const char* key)
{
    const QVariant value = message.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Only a value parsed as LongLong counts; a missing key or any other type leaves *out untouched
// and gives false, and a negative value is cast to a large unsigned one.
bool uintField(const QVariantMap& message, const char* key, quint64* out)
{
    const QVariant value = message.value(QLatin1String(key));
    if (value.typeId() != QMetaType::LongLong)
        return false;
    *out = static_cast<quint64>(value.toLongLong());
    return true;
}

} // namespace

// Shared between m_connections and its own thread, so it lives until both let go; finished is
// atomic because the thread sets it without m_mutex, and it is set last, so a reaper that sees it
// true joins a thread that is about to end.
struct FakeUsbmuxd::Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
    bool listening = false; // guarded by FakeUsbmuxd::m_mutex
    quint32 deviceId = 0;   // the device this connection was handed to; guarded likewise
};

FakeUsbmuxd::FakeUsbmuxd()
{
    // One system BUID per test run, like one computer: pair records made by one
    // fake stay valid for the next.
    static const QString buid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_buid = buid;
}

FakeUsbmuxd::~FakeUsbmuxd() { stop(); }

// The folder is a function-level static, made on first call and kept for the whole process, so
// start() and stop() of every instance use the same path.
QString FakeUsbmuxd::socketPath()
{
    // A short path: a Unix socket's name has a limit of about 100 bytes.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/orvane-mux-XXXXXX"));
    return folder.path() + QStringLiteral("/usbmuxd");
}

bool FakeUsbmuxd::start()
{
    // Both ends write TLS records with plain write(): a peer that hung up
    // must give an error, not SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const QByteArray path = socketPath().toUtf8();
    ::unlink(path.constData());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= test keeps at least one byte of the zeroed sun_path free as the terminating NUL.
    if (static_cast<size_t>(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(m_listenFd, 16) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    // Clients that read this variable connect to this socket instead of the default one.
    qputenv("USBMUXD_SOCKET_ADDRESS", "UNIX:" + path);
    // Set only after a successful bind and listen, so stop() does nothing after a failed start.
    m_running = true;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void FakeUsbmuxd::stop()
{
    // A second call, or a call after a failed start, returns at once.
    if (!m_running)
        return;
    m_running = false;
    {
        // Held replies would keep their connections' threads from ending.
        std::lock_guard lock(m_mutex);
        for (FakeDevice* device : m_attached)
            device->releaseReplies();
    }
    ::shutdown(m_listenFd, SHUT_RDWR);
    m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    // Connections are shut down under the lock but joined after it is released: serving threads
    // take m_mutex themselves, and a join made while holding it could wait on a thread blocked on
    // that same lock.
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& connection : m_connections)
            ::shutdown(connection->fd, SHUT_RDWR);
        connections.swap(m_connections);
    }
    for (const auto& connection : connections) {
        connection->thread.join();
        ::close(connection->fd);
    }
    ::unlink(socketPath().toUtf8().constData());
}

void FakeUsbmuxd::acceptLoop()
{
    // Runs on m_acceptThread until accept4() fails with anything but EINTR, which is what stop()'s
    // shutdown causes.
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        // The connection is listed under m_mutex before its thread starts, so stop() always finds
        // it to shut down and join; the new thread's own use of m_mutex waits until this iteration
        // releases the lock.
        std::lock_guard lock(m_mutex);
        // Each accepted client also reaps connections whose threads have ended, so the list does
        // not grow with every client over a long test.
        reapFinishedLocked();
        m_connections.push_back(connection);
        connection->thread = std::thread([this, connection] {
            serve(connection);
            // Hang up at once, as a device does; the descriptor is closed when reaped.
            ::shutdown(connection->fd, SHUT_RDWR);
            connection->finished = true;
        });
    }
}

// Caller must hold m_mutex. Joins and closes every finished connection and drops it from the list;
// connections still serving stay.
void FakeUsbmuxd::reapFinishedLocked()
{
    auto done = [](const std::shared_ptr<Connection>& connection) {
        if (!connection->finished)
            return false;
        connection->thread.join();
        ::close(connection->fd);
        return true;
    };
    m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(), done),
                        m_connections.end());
}

// Frames the message as an XML plist behind the 16-byte header; a 200-byte body gives a length
// word of 216. Tag 0 is used for unsolicited events, and a request's own tag for its reply.
bool FakeUsbmuxd::sendPlist(int fd, quint32 tag, const QVariantMap& message)
{
    const QByteArray body = Plist::serialize(message, Plist::Format::Xml);
    QByteArray packet;
    FakeWire::appendLe32(packet, kHeaderSize + static_cast<quint32>(body.size()));
    FakeWire::appendLe32(packet, kProtocolPlist);
    FakeWire::appendLe32(packet, kMessagePlist);
    FakeWire::appendLe32(packet, tag);
    packet.append(body);
    return FakeWire::writeAll(fd, packet);
}

// A Result reply whose Number is one of the kResult values, or an errno value as in the
// ReadPairRecord branch.
bool FakeUsbmuxd::sendResult(int fd, quint32 tag, quint32 number)
{
    return sendPlist(fd, tag,
                     {{QStringLiteral("MessageType"), QStringLiteral("Result")},
                      {QStringLiteral("Number"), qint64(number)}});
}

// Builds the Attached event used both for Listen events and for each ListDevices entry; DeviceID
// appears at the top and again inside Properties.
QVariantMap FakeUsbmuxd::attachedMessage(const FakeDevice* device) const
{
    QVariantMap properties{
        {QStringLiteral("DeviceID"), qint64(device->deviceId())},
        {QStringLiteral("SerialNumber"), device->udid()},
    };
    // A network device gets an address and a service name; a USB device gets USB properties
    // instead, with no network fields.
    if (device->overNetwork()) {
        // A BSD sockaddr_in of 192.168.1.20, as usbmuxd passes it on.
        QByteArray address(16, '\0');
        address[0] = 16;
        address[1] = 2;
        address[4] = char(192);
        address[5] = char(168);
        address[6] = 1;
        address[7] = 20;
        properties.insert(QStringLiteral("ConnectionType"), QStringLiteral("Network"));
        properties.insert(QStringLiteral("NetworkAddress"), address);
        properties.insert(QStringLiteral("EscapedFullServiceName"),
                          device->udid() + QStringLiteral("._apple-mobdev2._tcp.local."));
        properties.insert(QStringLiteral("InterfaceIndex"), qint64(2));
    } else {
        properties.insert(QStringLiteral("ConnectionSpeed"), qint64(480000000));
        properties.insert(QStringLiteral("ConnectionType"), QStringLiteral("USB"));
        // Gives each device its own LocationID: device id 3 gives 0x14100003.
        properties.insert(QStringLiteral("LocationID"), qint64(0x14100000 + device->deviceId()));
        properties.insert(QStringLiteral("ProductID"), qint64(0x12a8));
        properties.insert(QStringLiteral("USBSerialNumber"), device->udid());
    }
    return {{QStringLiteral("MessageType"), QStringLiteral("Attached")},
            {QStringLiteral("DeviceID"), qint64(device->deviceId())},
            {QStringLiteral("Properties"), properties}};
}

// Caller must hold m_mutex, since listening is read here. Only clients that sent Listen and whose
// thread has not finished get the event, with tag 0; a failed write is ignored.
void FakeUsbmuxd::sendEventLocked(const QVariantMap& message)
{
    for (const auto& connection : m_connections)
        if (connection->listening && !connection->finished)
            sendPlist(connection->fd, 0, message);
}

void FakeUsbmuxd::attach(FakeDevice* device)
{
    std::lock_guard lock(m_mutex);
    // Attaching a device that is already attached does nothing and sends no event.
    if (std::find(m_attached.begin(), m_attached.end(), device) != m_attached.end())
        return;
    // A device seen before calls takeNewDeviceId() before its Attached event goes out; a first
    // attach is only recorded in m_everAttached.
    if (std::find(m_everAttached.begin(), m_everAttached.end(), device) != m_everAttached.end())
        device->takeNewDeviceId();
    else
        m_everAttached.push_back(device);
    m_attached.push_back(device);
    sendEventLocked(attachedMessage(device));
}

void FakeUsbmuxd::detach(FakeDevice* device)
{
    // Detaching a device that is not attached does nothing. Otherwise the steps release held
    // replies, cut every stream a Connect handed to this device, drop the ports opened for it so
    // later Connects to them are refused, and tell listening clients.
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_attached.begin(), m_attached.end(), device);
    if (it == m_attached.end())
        return;
    m_attached.erase(it);
    device->releaseReplies();
    for (const auto& connection : m_connections)
        if (connection->deviceId == device->deviceId())
            ::shutdown(connection->fd, SHUT_RDWR);
    for (auto port = m_servicePorts.begin(); port != m_servicePorts.end();)
        port =
            port.key().first == device->deviceId() ? m_servicePorts.erase(port) : std::next(port);
    sendEventLocked({{QStringLiteral("MessageType"), QStringLiteral("Detached")},
                     {QStringLiteral("DeviceID"), qint64(device->deviceId())}});
}

QByteArray FakeUsbmuxd::pairRecord(const QString& udid) const
{
    std::lock_guard lock(m_mutex);
    // Empty when no record is stored; serve() treats that as missing.
    return m_pairRecords.value(udid);
}

void FakeUsbmuxd::setPairRecord(const QString& udid, const QByteArray& record)
{
    std::lock_guard lock(m_mutex);
    // An empty record removes the entry, so storing an empty record and deleting are the same.
    if (record.isEmpty())
        m_pairRecords.remove(udid);
    else
        m_pairRecords.insert(udid, record);
}

QStringList FakeUsbmuxd::requests() const
{
    std::lock_guard lock(m_mutex);
    // A copy of every MessageType received, in arrival order across all connections.
    return m_requests;
}

quint16 FakeUsbmuxd::openServicePort(FakeDevice* device, const QString& service)
{
    std::lock_guard lock(m_mutex);
    // Hands out consecutive ports; after 65535 the counter wraps to 0 and restarts at 49152. Each
    // port is keyed by the device's current id and holds the service name until one Connect takes
    // it.
    const quint16 port = m_nextServicePort++;
    if (m_nextServicePort == 0)
        m_nextServicePort = 49152;
    m_servicePorts.insert({device->deviceId(), port}, service);
    return port;
}

void FakeUsbmuxd::serve(const std::shared_ptr<Connection>& connection)
{
    // Runs on the connection's own thread until the client hangs up, a request is malformed or
    // unknown, a reply cannot be written, or a Connect has been answered; on return the thread
    // shuts the socket down.
    const int fd = connection->fd;
    for (;;) {
        char header[kHeaderSize];
        if (!FakeWire::readExact(fd, header, sizeof(header)))
            return; // the client hung up
        const quint32 length = FakeWire::le32(header);
        const quint32 version = FakeWire::le32(header + 4);
        const quint32 type = FakeWire::le32(header + 8);
        const quint32 tag = FakeWire::le32(header + 12);
        // Anything but a plist message of version 1 and type 8, or a length below the header or
        // above 1 MiB, is logged as a failure and ends the connection.
        if (version != kProtocolPlist || type != kMessagePlist || length < kHeaderSize
            || length > kMaxMessage) {
            m_log.fail(
                QStringLiteral("usbmuxd: unexpected packet header (length %1, version %2, type %3)")
                    .arg(length)
                    .arg(version)
                    .arg(type));
            return;
        }
        // The length includes the header, so a length of 216 leaves a 200-byte body.
        QByteArray body(static_cast<qsizetype>(length - kHeaderSize), Qt::Uninitialized);
        if (!FakeWire::readExact(fd, body.data(), static_cast<size_t>(body.size()))) {
            m_log.fail(QStringLiteral("usbmuxd: packet cut short"));
            return;
        }
        QString parseError;
        const QVariant parsed = Plist::parse(body, &parseError);
        const QVariantMap message = parsed.toMap();
        const QString kind = stringField(message, "MessageType");
        // Both checks are needed: a body that parses to something other than a dictionary, or a
        // dictionary without a string MessageType, is refused.
        if (parsed.typeId() != QMetaType::QVariantMap || kind.isEmpty()) {
            m_log.fail(QStringLiteral("usbmuxd: not a message dictionary (%1)").arg(parseError));
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            // Recorded before dispatch, so even an unknown kind appears in requests().
            m_requests.append(kind);
        }

        if (kind == QLatin1String("ListDevices")) {
            QVariantList list;
            {
                // The list is built under m_mutex but written after the lock is released.
                std::lock_guard lock(m_mutex);
                for (const FakeDevice* device : m_attached)
                    list.append(attachedMessage(device));
            }
            if (!sendPlist(fd, tag, {{QStringLiteral("DeviceList"), list}}))
                return;
        } else if (kind == QLatin1String("Listen")) {
            // The lock is held across the Result, the current devices' Attached events and the
            // setting of listening, so an attach() or detach() on another thread waits and its
            // event follows them: no event is missed or sent twice.
            std::lock_guard lock(m_mutex);
            if (!sendResult(fd, tag, kResultOk))
                return;
            for (const FakeDevice* device : m_attached)
                sendPlist(fd, 0, attachedMessage(device));
            connection->listening = true;
            // A listening client sends nothing more; anything it does send is
            // read, and failed, by the loop.
        } else if (kind == QLatin1String("ReadBUID")) {
            if (!sendPlist(fd, tag, {{QStringLiteral("BUID"), m_buid}}))
                return;
        } else if (kind == QLatin1String("ReadPairRecord")) {
            const QString udid = stringField(message, "PairRecordID");
            if (udid.isEmpty()) {
                m_log.fail(QStringLiteral("usbmuxd: ReadPairRecord without PairRecordID"));
                return;
            }
            const QByteArray record = pairRecord(udid);
            // A missing record gets a Result whose Number is ENOENT's value, not a PairRecordData
            // dictionary.
            const bool sent = record.isEmpty()
                ? sendResult(fd, tag, ENOENT)
                : sendPlist(fd, tag, {{QStringLiteral("PairRecordData"), record}});
            if (!sent)
                return;
        } else if (kind == QLatin1String("SavePairRecord")) {
            const QString udid = stringField(message, "PairRecordID");
            const QByteArray record = message.value(QStringLiteral("PairRecordData")).toByteArray();
            // Non-empty data is required because setPairRecord() removes on empty, which would
            // turn a save into a delete.
            if (udid.isEmpty() || record.isEmpty()
                || message.value(QStringLiteral("PairRecordData")).typeId()
                    != QMetaType::QByteArray) {
                m_log.fail(QStringLiteral(
                    "usbmuxd: SavePairRecord without PairRecordID or PairRecordData"));
                return;
            }
            setPairRecord(udid, record);
            if (!sendResult(fd, tag, kResultOk))
                return;
        } else if (kind == QLatin1String("DeletePairRecord")) {
            const QString udid = stringField(message, "PairRecordID");
            if (udid.isEmpty()) {
                m_log.fail(QStringLiteral("usbmuxd: DeletePairRecord without PairRecordID"));
                return;
            }
            // Answered OK whether or not a record was stored.
            setPairRecord(udid, {});
            if (!sendResult(fd, tag, kResultOk))
                return;
        } else if (kind == QLatin1String("Connect")) {
            quint64 deviceId = 0;
            quint64 networkPort = 0;
            // Both fields must be LongLong; a port above 0xffff cannot be a 16-bit port and is
            // refused.
            if (!uintField(message, "DeviceID", &deviceId)
                || !uintField(message, "PortNumber", &networkPort) || networkPort > 0xffff) {
                m_log.fail(QStringLiteral("usbmuxd: Connect without DeviceID or PortNumber"));
                return;
            }
            // libusbmuxd sends the port in network byte order.
            const quint16 port = ntohs(static_cast<uint16_t>(networkPort));
            FakeDevice* device = nullptr;
            QString service;
            {
                std::lock_guard lock(m_mutex);
                for (FakeDevice* candidate : m_attached)
                    if (candidate->deviceId() == deviceId)
                        device = candidate;
                // take() removes the port, so each port opened by openServicePort() serves a
                // single Connect; lockdown's port stays open to any attached device.
                if (device && port != kLockdownPort)
                    service = m_servicePorts.take({device->deviceId(), port});
                // Recorded so that detach() can cut this stream.
                if (device)
                    connection->deviceId = device->deviceId();
            }
            // Both refusals end the connection after the Result, whether or not it was written.
            if (!device)
                return void(sendResult(fd, tag, kResultBadDevice));
            if (port != kLockdownPort && service.isEmpty())
                return void(sendResult(fd, tag, kResultConnectionRefused));
            if (!sendResult(fd, tag, kResultOk))
                return;
            // From here on the socket is the device port's own stream.
            if (port == kLockdownPort) {
                // Lockdown gets a callback that opens service ports for this device, so a service
                // it starts can be reached by a later Connect.
                FakeLockdown lockdown(*device, m_log, m_buid, [this, device](const QString& name) {
                    return openServicePort(device, name);
                });
                lockdown.serve(fd);
            } else if (const auto extra = device->extraService(service)) {
                extra->serve(fd);
            } else if (service == QLatin1String("com.apple.mobile.installation_proxy")) {
                FakeAppServices(*device, m_log).serveInstallationProxy(fd);
            } else if (service == QLatin1String("com.apple.springboardservices")) {
                FakeAppServices(*device, m_log).serveSpringBoard(fd);
            } else {
                FakeAfc afc(*device, m_log);
                afc.serve(fd);
            }
            // Returning ends the connection: one socket carries at most one device stream.
            return;
        } else {
            // An unknown kind is logged as a failure and ends the connection.
            m_log.fail(QStringLiteral("usbmuxd: unknown message \"%1\"").arg(kind));
            return;
        }
    }
}
