// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealServiceClients.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <libimobiledevice/afc.h>
#include <libimobiledevice/property_list_service.h>
#include <libimobiledevice/sbservices.h>
#include <libimobiledevice/service.h>
#include <plist/plist.h>

#include "AfcConnection.h"
#include "Clock.h"
#include "InstallationProxy.h"
#include "Log.h"
#include "MobileDevice.h"
#include "Plist.h"
#include "RealMobileDevice.h"
#include "ServiceConnection.h"
#include "SpringBoardServices.h"

namespace {

// Byte stream of one started lockdown service. The service client is opened lazily on the first
// send or receive, and once closed or failed it is never opened again. The shared DeviceHandle
// keeps the device alive for as long as this stream exists.
class RealServiceConnection : public ServiceConnection {
public:
    RealServiceConnection(std::shared_ptr<DeviceHandle> device,
                          lockdownd_service_descriptor_t descriptor, QString name)
        : m_device(std::move(device))
        , m_descriptor(descriptor)
        , m_name(std::move(name))
    {
    }
    // The client is freed (through close()) before the descriptor it was made from, and the
    // descriptor is freed here because this object owns it.
    ~RealServiceConnection() override
    {
        close();
        if (m_descriptor)
            lockdownd_service_descriptor_free(m_descriptor);
    }

    // openClient() reads these to build the file-service, installation-proxy and springboard
    // clients on the same device and descriptor.
    const std::shared_ptr<DeviceHandle>& device() const { return m_device; }
    lockdownd_service_descriptor_t descriptor() const { return m_descriptor; }
    const QString& name() const { return m_name; }

    // Returns the byte count the library reports as sent, or -1 when the stream cannot be opened
    // or the send fails. The mutex is held across the blocking call, so sends, receives and
    // close() never overlap.
    int64_t send(const char* data, uint32_t length) override
    {
        std::lock_guard lock(m_mutex);
        if (!open())
            return -1;
        uint32_t sent = 0;
        const service_error_t rc = service_send(m_client, data, length, &sent);
        if (rc != SERVICE_E_SUCCESS) {
            qCWarning(lcOrvane) << "Service send failed:" << m_name << "service error" << rc;
            return -1;
        }
        return sent;
    }

    // Returns the bytes received, 0 at a time-out and -1 on any other failure or an unopenable
    // stream. The mutex is held for the whole wait, so a concurrent close() blocks until this
    // returns.
    int64_t receive(char* data, uint32_t length) override
    {
        std::lock_guard lock(m_mutex);
        if (!open())
            return -1;
        uint32_t received = 0;
        // Each receive waits at most 30000 ms for data.
        const service_error_t rc =
            service_receive_with_timeout(m_client, data, length, &received, 30000);
        if (rc == SERVICE_E_SUCCESS)
            return received;
        // Bytes that arrived before an error are handed back rather than dropped, so the caller
        // sees the data first.
        if (received > 0)
            return received;
        // A closed peer and a time-out both end the stream for the caller.
        return rc == SERVICE_E_TIMEOUT ? 0 : -1;
    }

    // Can be called any number of times. m_closed makes open() refuse afterwards, so a closed
    // stream never reconnects on a later send or receive.
    void close() override
    {
        std::lock_guard lock(m_mutex);
        if (m_client)
            service_client_free(m_client);
        m_client = nullptr;
        m_closed = true;
    }

private:
    // Must be called with m_mutex held. On the first use it creates the client from the
    // descriptor. A failure is remembered in m_closed, so later calls fail at once without
    // retrying.
    bool open()
    {
        if (m_client)
            return true;
        // Without a descriptor no client can be made, so every send and receive returns -1.
        if (m_closed || !m_descriptor)
            return false;
        const service_error_t rc = service_client_new(m_device->device, m_descriptor, &m_client);
        if (rc != SERVICE_E_SUCCESS) {
            qCWarning(lcOrvane) << "Could not connect to the service" << m_name << "service error"
                                << rc;
            m_client = nullptr;
            m_closed = true;
            return false;
        }
        return true;
    }

    std::shared_ptr<DeviceHandle> m_device;
    lockdownd_service_descriptor_t m_descriptor;
    QString m_name;
    std::mutex m_mutex;
    service_client_t m_client = nullptr;
    bool m_closed = false;
};

// A stream error of a file-service call: the reply did not come (the 30 s
// time-out of the library), came cut short, or was not the reply to the
// request. The device may still send the late reply, which the next request
// would take for its own; so the connection is never used again.
bool afcStreamBroken(afc_error_t rc)
{
    // Any other code, such as a missing file, is a proper reply to the request, so the connection
    // stays usable.
    switch (rc) {
    case AFC_E_MUX_ERROR:
    case AFC_E_OP_HEADER_INVALID:
    case AFC_E_NOT_ENOUGH_DATA:
        return true;
    default:
        return false;
    }
}

// The calls of one file-service connection run on a thread of their own, in
// order, and the caller waits for each at most kCallTimeoutMs of the
// program's clock: a device that holds a reply back costs the caller that
// long, not the library's own time-out, and a connection given up (abandon())
// frees its caller at once. The thread keeps the client until the call it is
// in returns; nothing the caller owns is touched after the caller stopped
// waiting.
class RealAfcConnection : public AfcConnection {
public:
    // The client goes into Shared, and the detached thread holds its own reference to it. So
    // Shared, and with it the client and the device handle, lives until both this object and the
    // thread have let go.
    RealAfcConnection(std::shared_ptr<DeviceHandle> device, afc_client_t client)
        : m_shared(std::make_shared<Shared>())
    {
        m_shared->device = std::move(device);
        m_shared->client = client;
        // Detached: the destructor never joins, so destroying the connection does not wait for a
        // call still running on the device.
        std::thread([shared = m_shared] { serve(*shared); }).detach();
    }
    // Only sets stop and wakes the thread. Jobs still queued are run first, because serve()
    // returns only once the queue is empty.
    ~RealAfcConnection() override
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->changed.notify_all();
    }

    bool broken() const override { return m_shared->broken.load(); }

    // Flags the connection as broken and wakes every waiting call(), whose wait predicate checks
    // the flag, so those calls return at once. The message is logged only by whoever sets the flag
    // first.
    void abandon() override
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->broken.exchange(true))
            qCInfo(lcOrvane) << "The file connection is given up; a new one serves the next call";
        m_shared->changed.notify_all();
    }

    // The thread writes into its own `answer`, not into `info`. If the caller stopped waiting,
    // only that shared copy is touched, and `info` is filled only on success.
    int fileInfo(const QString& path, KeyValues* info) override
    {
        auto answer = std::make_shared<KeyValues>();
        const int rc = call("file info", [path = path.toUtf8(), answer](afc_client_t client) {
            char** list = nullptr;
            afc_error_t rc = afc_get_file_info(client, path.constData(), &list);
            // A success with no list at all is treated as a failure, so `info` is left unchanged.
            if (rc == AFC_E_SUCCESS && !list)
                rc = AFC_E_UNKNOWN_ERROR;
            // The list holds key, value, key, value and ends at a null. An odd trailing key is
            // dropped: with three strings, one pair is kept.
            for (int i = 0; rc == AFC_E_SUCCESS && list[i] && list[i + 1]; i += 2)
                answer->append({QString::fromUtf8(list[i]), QString::fromUtf8(list[i + 1])});
            if (list)
                afc_dictionary_free(list);
            return rc;
        });
        if (rc == AfcResult::kSuccess)
            *info = *answer;
        return rc;
    }

    int fileRefOpen(const QString& path, AfcFileMode mode, uint64_t* ref) override
    {
        // The reference is copied out whatever the result. It stays 0 unless the library stored
        // one.
        auto opened = std::make_shared<uint64_t>(0);
        const int rc = call("file open", [path = path.toUtf8(), mode, opened](afc_client_t client) {
            return afc_file_open(client, path.constData(), static_cast<afc_file_mode_t>(mode),
                                 opened.get());
        });
        *ref = *opened;
        return rc;
    }

    int fileRefRead(uint64_t ref, char* data, uint32_t length, uint32_t* read) override
    {
        *read = 0;
        // The thread reads into its own buffer of `length` bytes, so caller memory is never
        // written after call() returns.
        auto buffer =
            std::make_shared<QByteArray>(static_cast<qsizetype>(length), Qt::Uninitialized);
        auto got = std::make_shared<uint32_t>(0);
        const int rc = call("file read", [ref, buffer, got](afc_client_t client) {
            return afc_file_read(client, ref, buffer->data(), static_cast<uint32_t>(buffer->size()),
                                 got.get());
        });
        // Capping at `length` keeps `data` from overrun. For example, a 4096-byte request whose
        // reply reports 4096 copies 4096 bytes, while a reported 5000 would still copy 4096.
        const uint32_t count = std::min(*got, length);
        if (count > 0)
            memcpy(data, buffer->constData(), count);
        *read = count;
        return rc;
    }

    int fileRefWrite(uint64_t ref, const char* data, uint32_t length, uint32_t* written) override
    {
        *written = 0;
        // The bytes are copied up front, so the thread never reads the caller's buffer after the
        // caller stopped waiting.
        auto bytes = std::make_shared<QByteArray>(data, static_cast<qsizetype>(length));
        auto sent = std::make_shared<uint32_t>(0);
        const int rc = call("file write", [ref, bytes, sent](afc_client_t client) {
            return afc_file_write(client, ref, bytes->constData(),
                                  static_cast<uint32_t>(bytes->size()), sent.get());
        });
        *written = *sent;
        return rc;
    }

    int fileRefSeek(uint64_t ref, uint64_t offset) override
    {
        // An absolute position from the file start. The unsigned offset is cast to the library's
        // signed type.
        return call("file seek", [ref, offset](afc_client_t client) {
            return afc_file_seek(client, ref, static_cast<int64_t>(offset), SEEK_SET);
        });
    }

    int fileRefClose(uint64_t ref) override
    {
        return call("file close",
                    [ref](afc_client_t client) { return afc_file_close(client, ref); });
    }

    int directoryRead(const QString& path, QStringList* entries) override
    {
        auto names = std::make_shared<QStringList>();
        // The names come as a null-terminated list, and `entries` is replaced only on success.
        const int rc = call("read directory", [path = path.toUtf8(), names](afc_client_t client) {
            char** list = nullptr;
            const afc_error_t rc = afc_read_directory(client, path.constData(), &list);
            for (int i = 0; rc == AFC_E_SUCCESS && list && list[i]; ++i)
                names->append(QString::fromUtf8(list[i]));
            if (list)
                afc_dictionary_free(list);
            return rc;
        });
        if (rc == AfcResult::kSuccess)
            *entries = *names;
        return rc;
    }

    int directoryCreate(const QString& path) override
    {
        return call("make directory", [path = path.toUtf8()](afc_client_t client) {
            return afc_make_directory(client, path.constData());
        });
    }

    int removePath(const QString& path) override
    {
        return call("remove path", [path = path.toUtf8()](afc_client_t client) {
            return afc_remove_path(client, path.constData());
        });
    }

    int renamePath(const QString& from, const QString& to) override
    {
        return call("rename path", [from = from.toUtf8(), to = to.toUtf8()](afc_client_t client) {
            return afc_rename_path(client, from.constData(), to.constData());
        });
    }

    int setFileTime(const QString& path, uint64_t nanoseconds) override
    {
        return call("set file time", [path = path.toUtf8(), nanoseconds](afc_client_t client) {
            return afc_set_file_time(client, path.constData(), nanoseconds);
        });
    }

private:
    // As long as the library waits for a reply itself.
    static constexpr int kCallTimeoutMs = 30000;

    // `run` executes outside the mutex, while `done` and `rc` are written under it, and call()
    // reads them under it.
    struct Job {
        std::function<afc_error_t(afc_client_t)> run;
        bool done = false;
        afc_error_t rc = AFC_E_UNKNOWN_ERROR;
    };
    // State shared by the connection object and its thread. Its destructor frees the file-service
    // client, which happens when the last of the two references goes.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::shared_ptr<Job>> queue;
        bool stop = false;
        // Atomic so that broken() and the fast path of call() can read it without taking the
        // mutex.
        std::atomic<bool> broken{false};
        std::shared_ptr<DeviceHandle> device;
        afc_client_t client = nullptr;
        ~Shared()
        {
            if (client)
                afc_client_free(client);
        }
    };

    // Runs one job at a time, in queue order. It returns only when stop is set and the queue is
    // empty, which drops the thread's reference to Shared.
    static void serve(Shared& shared)
    {
        std::unique_lock lock(shared.mutex);
        for (;;) {
            shared.changed.wait(lock, [&] { return shared.stop || !shared.queue.empty(); });
            if (shared.queue.empty())
                return;
            const std::shared_ptr<Job> job = shared.queue.front();
            shared.queue.pop_front();
            // A request is never sent on a connection given up: the device's
            // late reply to an earlier one would be taken for its answer.
            if (shared.broken.load()) {
                job->rc = AFC_E_SERVICE_NOT_CONNECTED;
            } else {
                // The mutex is released during the library call. That lets callers queue jobs and
                // time out, and lets abandon() set the flag, while the device is slow.
                lock.unlock();
                const afc_error_t rc = job->run(shared.client);
                lock.lock();
                job->rc = rc;
            }
            job->done = true;
            shared.changed.notify_all();
        }
    }

    // Queues the job and waits until it is done, the connection is flagged broken, or the deadline
    // passes. A connection already broken returns kNotConnected without queuing. A job that
    // outlives the wait stays with the thread, which later runs or rejects it.
    int call(const char* name, std::function<afc_error_t(afc_client_t)> run)
    {
        Shared& shared = *m_shared;
        if (shared.broken.load())
            return AfcResult::kNotConnected;
        auto job = std::make_shared<Job>();
        job->run = std::move(run);
        std::unique_lock lock(shared.mutex);
        shared.queue.push_back(job);
        shared.changed.notify_all();
        const auto deadline =
            std::chrono::steady_clock::now() + Clock::scaled(Clock::Milliseconds(kCallTimeoutMs));
        shared.changed.wait_until(lock, deadline,
                                  [&] { return job->done || shared.broken.load(); });
        // A finished job wins even if the broken flag was raised at the same moment; its real
        // result is reported.
        if (job->done)
            return checked(name, job->rc);
        // Only the caller that sets the flag logs and reports kTimedOut. If the flag was already
        // set, for example by abandon() during the wait or by another caller that timed out, the
        // result is kNotConnected.
        if (shared.broken.exchange(true))
            return AfcResult::kNotConnected;
        qCWarning(lcOrvane,
                  "The file service's %s got no answer within %d s: the connection is "
                  "closed and not used again",
                  name, kCallTimeoutMs / 1000);
        return AfcResult::kTimedOut;
    }

    // Stream errors flag the connection so that no later request is sent on it. The library's code
    // is still returned unchanged to the caller.
    afc_error_t checked(const char* name, afc_error_t rc)
    {
        if (afcStreamBroken(rc) && !m_shared->broken.exchange(true))
            qCWarning(lcOrvane,
                      "The file service's %s got no proper reply (AFC error %d): the "
                      "connection is closed and not used again",
                      name, rc);
        return rc;
    }

    std::shared_ptr<Shared> m_shared;
};

// The installation proxy spoken directly over its property-list service:
// libimobiledevice's own status loop waits for a "Complete" spelt exactly so
// and never gives up on a device that stops answering, while a series here
// ends at "Complete" in any case, at an "Error", or at a reply that does not
// come.
class RealInstallationProxy : public InstallationProxy {
public:
    // Owns the property-list client and frees it in the destructor. The device handle is kept so
    // the device outlives the client.
    RealInstallationProxy(std::shared_ptr<DeviceHandle> device,
                          property_list_service_client_t client)
        : m_device(std::move(device))
        , m_client(client)
    {
    }
    ~RealInstallationProxy() override { property_list_service_client_free(m_client); }

    // The attribute names go into the request's ClientOptions. `apps` is written only if the whole
    // series ends in success.
    uint32_t lookup(const QStringList& returnAttributes, QVariantMap* apps) override
    {
        QVariantList attributes;
        for (const QString& attribute : returnAttributes)
            attributes.append(attribute);
        QVariantMap lookupResult;
        const uint32_t rc =
            exchange({{QStringLiteral("Command"), QStringLiteral("Lookup")},
                      {QStringLiteral("ClientOptions"),
                       QVariantMap{{QStringLiteral("ReturnAttributes"), attributes}}}},
                     &lookupResult);
        if (rc == MobileDeviceResult::kSuccess)
            *apps = lookupResult;
        return rc;
    }

    uint32_t install(const QString& stagedPath) override
    {
        return exchange({{QStringLiteral("Command"), QStringLiteral("Install")},
                         {QStringLiteral("PackagePath"), stagedPath},
                         {QStringLiteral("ClientOptions"), QVariantMap()}});
    }

    uint32_t uninstall(const QString& bundleId) override
    {
        return exchange({{QStringLiteral("Command"), QStringLiteral("Uninstall")},
                         {QStringLiteral("ApplicationIdentifier"), bundleId},
                         {QStringLiteral("ClientOptions"), QVariantMap()}});
    }

    uint32_t archive(const QString& bundleId) override
    {
        // Archives only the application and leaves it installed (SkipUninstall).
        return exchange(
            {{QStringLiteral("Command"), QStringLiteral("Archive")},
             {QStringLiteral("ApplicationIdentifier"), bundleId},
             {QStringLiteral("ClientOptions"),
              QVariantMap{{QStringLiteral("SkipUninstall"), true},
                          {QStringLiteral("ArchiveType"), QStringLiteral("ApplicationOnly")}}}});
    }

    uint32_t removeArchive(const QString& bundleId) override
    {
        // The only request here sent without ClientOptions.
        return exchange({{QStringLiteral("Command"), QStringLiteral("RemoveArchive")},
                         {QStringLiteral("ApplicationIdentifier"), bundleId}});
    }

private:
    // A device sends progress at least every few seconds, also while it
    // unpacks a large package; a minute of silence means it is gone.
    static constexpr unsigned kReplyTimeoutMs = 60000;

    // Sends one request and reads its replies to the final one. A lookup's
    // "LookupResult" parts (a large list arrives in several replies) are merged.
    uint32_t exchange(const QVariantMap& request, QVariantMap* lookupResult = nullptr)
    {
        // One series at a time per proxy, so the replies of two requests never interleave on the
        // stream.
        std::lock_guard lock(m_mutex);
        // The request node is freed after the send whatever its result.
        plist_t node = Plist::toNode(request);
        const property_list_service_error_t sent =
            property_list_service_send_xml_plist(m_client, node);
        plist_free(node);
        if (sent != PROPERTY_LIST_SERVICE_E_SUCCESS)
            return fromPropertyListService("send", sent);
        // The command is used only to name the failed request in the log.
        const QString command = request.value(QStringLiteral("Command")).toString();
        for (;;) {
            plist_t reply = nullptr;
            const property_list_service_error_t rc =
                property_list_service_receive_plist_with_timeout(m_client, &reply, kReplyTimeoutMs);
            // A success that carries no reply is reported as a property-list error, which maps to
            // kUndefined.
            if (rc != PROPERTY_LIST_SERVICE_E_SUCCESS || !reply) {
                if (reply)
                    plist_free(reply);
                return fromPropertyListService("receive",
                                               rc == PROPERTY_LIST_SERVICE_E_SUCCESS
                                                   ? PROPERTY_LIST_SERVICE_E_PLIST_ERROR
                                                   : rc);
            }
            const QVariantMap map = Plist::fromNode(reply).toMap();
            plist_free(reply);
            // An "Error" key ends the series with its mapped code, even if the same reply also has
            // a Status.
            if (map.contains(QStringLiteral("Error"))) {
                qCWarning(lcOrvane) << "Installation proxy:" << command
                                    << "failed:" << map.value(QStringLiteral("Error")).toString()
                                    << map.value(QStringLiteral("ErrorDescription")).toString();
                return RealMobileDevice::fromInstallationProxyError(
                    map.value(QStringLiteral("Error")).toString());
            }
            // The parts are merged key by key, and a later part overwrites an earlier entry with
            // the same key.
            if (lookupResult) {
                const QVariantMap part = map.value(QStringLiteral("LookupResult")).toMap();
                for (auto it = part.cbegin(); it != part.cend(); ++it)
                    lookupResult->insert(it.key(), it.value());
            }
            // Any spelling of "Complete", such as "complete", ends the series. Every other status,
            // a progress report for example, waits for the next reply.
            if (map.value(QStringLiteral("Status"))
                    .toString()
                    .compare(QLatin1String("Complete"), Qt::CaseInsensitive)
                == 0)
                return MobileDeviceResult::kSuccess;
        }
    }

    // Transport failures (mux, SSL, time-out, short data) map to kNotConnected. Everything else,
    // including a plist error, maps to kUndefined.
    static uint32_t fromPropertyListService(const char* step, property_list_service_error_t rc)
    {
        qCWarning(lcOrvane, "Installation proxy: %s failed, property list service error %d", step,
                  rc);
        switch (rc) {
        case PROPERTY_LIST_SERVICE_E_MUX_ERROR:
        case PROPERTY_LIST_SERVICE_E_SSL_ERROR:
        case PROPERTY_LIST_SERVICE_E_RECEIVE_TIMEOUT:
        case PROPERTY_LIST_SERVICE_E_NOT_ENOUGH_DATA:
            return MobileDeviceResult::kNotConnected;
        default:
            return MobileDeviceResult::kUndefined;
        }
    }

    std::shared_ptr<DeviceHandle> m_device;
    property_list_service_client_t m_client;
    std::mutex m_mutex;
};

// Icon fetches over one springboard client, one at a time under the mutex. After a failed exchange
// every call returns kNotConnected without touching the device.
class RealSpringBoardServices : public SpringBoardServices {
public:
    RealSpringBoardServices(std::shared_ptr<DeviceHandle> device, sbservices_client_t client)
        : m_device(std::move(device))
        , m_client(client)
    {
    }
    ~RealSpringBoardServices() override { sbservices_client_free(m_client); }

    uint32_t iconPngData(const QString& bundleId, QByteArray* png) override
    {
        std::lock_guard lock(m_mutex);
        if (m_broken)
            return MobileDeviceResult::kNotConnected;
        char* data = nullptr;
        uint64_t size = 0;
        const sbservices_error_t rc =
            sbservices_get_icon_pngdata(m_client, bundleId.toUtf8().constData(), &data, &size);
        // No proper reply (the library maps its time-out to "unknown"): a late
        // reply would be taken for the next app's icon, so the connection is
        // not used again and its owner opens a new one.
        if (rc == SBSERVICES_E_UNKNOWN_ERROR || rc == SBSERVICES_E_CONN_FAILED) {
            free(data);
            m_broken = true;
            qCWarning(lcOrvane,
                      "Springboard services got no proper reply (error %d): the "
                      "connection is closed",
                      rc);
            return MobileDeviceResult::kNotConnected;
        }
        // The icon is taken only if it has 1 to kMaxIconBytes bytes. Otherwise `png` is left as it
        // was.
        if (rc == SBSERVICES_E_SUCCESS && data && size > 0 && size <= kMaxIconBytes)
            *png = QByteArray(data, static_cast<qsizetype>(size));
        free(data);
        // If the call succeeded but `png` is still empty (no data, an empty reply or an oversized
        // one), the result is kUndefined, not success.
        if (rc == SBSERVICES_E_SUCCESS && png->isEmpty())
            return MobileDeviceResult::kUndefined;
        return RealMobileDevice::fromSpringBoard(rc);
    }

private:
    // 16 * 1024 * 1024 = 16777216 bytes.
    static constexpr uint64_t kMaxIconBytes = 16 * 1024 * 1024;

    std::shared_ptr<DeviceHandle> m_device;
    sbservices_client_t m_client;
    std::mutex m_mutex;
    bool m_broken = false;
};

// Every client is made alike: from the started service's descriptor, on the
// device handle the client then keeps alive.
template <typename Wrapper, typename Interface, typename Client, typename Error>
uint32_t openClient(std::unique_ptr<ServiceConnection> service,
                    Error (*create)(idevice_t, lockdownd_service_descriptor_t, Client*),
                    Error success, const char* failure, std::unique_ptr<Interface>* opened)
{
    // Only a stream made by serviceConnection() carries a device and descriptor. Any other stream,
    // or one without a descriptor, is kUndefined.
    auto* real = dynamic_cast<RealServiceConnection*>(service.get());
    if (!real || !real->descriptor())
        return MobileDeviceResult::kUndefined;
    Client client = nullptr;
    const Error rc = create(real->device()->device, real->descriptor(), &client);
    // A success code that comes with a null client is still a failure.
    if (rc != success || !client) {
        qCWarning(lcOrvane, "Could not open %s %d", failure, static_cast<int>(rc));
        return MobileDeviceResult::kUndefined;
    }
    *opened = std::make_unique<Wrapper>(real->device(), client);
    return MobileDeviceResult::kSuccess;
}

} // namespace

namespace RealServiceClients {

// From here on the returned stream owns `descriptor` and frees it in its destructor.
std::unique_ptr<ServiceConnection> serviceConnection(std::shared_ptr<DeviceHandle> device,
                                                     lockdownd_service_descriptor_t descriptor,
                                                     const QString& name)
{
    return std::make_unique<RealServiceConnection>(std::move(device), descriptor, name);
}

uint32_t openAfc(std::unique_ptr<ServiceConnection> service,
                 std::unique_ptr<AfcConnection>* connection)
{
    // The AFC client goes into a RealAfcConnection, whose calls then run on that connection's own
    // thread.
    return openClient<RealAfcConnection>(std::move(service), afc_client_new, AFC_E_SUCCESS,
                                         "the file service, AFC error", connection);
}

uint32_t openInstallationProxy(std::unique_ptr<ServiceConnection> service,
                               std::unique_ptr<InstallationProxy>* proxy)
{
    // The installation proxy rides on a plain property-list service client, so its series are read
    // by RealInstallationProxy itself.
    return openClient<RealInstallationProxy>(std::move(service), property_list_service_client_new,
                                             PROPERTY_LIST_SERVICE_E_SUCCESS,
                                             "the installation proxy, error", proxy);
}

uint32_t openSpringBoardServices(std::unique_ptr<ServiceConnection> service,
                                 std::unique_ptr<SpringBoardServices>* services)
{
    // The springboard client is wrapped so that a failed exchange closes it for good.
    return openClient<RealSpringBoardServices>(std::move(service), sbservices_client_new,
                                               SBSERVICES_E_SUCCESS, "springboard services, error",
                                               services);
}

} // namespace RealServiceClients
