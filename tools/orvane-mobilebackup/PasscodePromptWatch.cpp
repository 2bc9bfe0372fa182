/*
 * Opens the device's notification proxy through lockdown and asks it to relay the passcode
 * prompt's presented and dismissed notifications, then reads them on a thread of its own. That
 * thread polls in 100 ms steps until m_stop is set or the connection ends. Each relayed
 * notification becomes a line on the tool's output, and a presented one also sets the flag that
 * promptShown() reads. stop() joins the thread, reads what is still queued, then sends Shutdown
 * and frees the proxy. The destructor calls stop() before it frees the device handle.
 */
#include "PasscodePromptWatch.h"

#include <csignal>

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/notification_proxy.h>
#include <libimobiledevice/property_list_service.h>
#include <plist/plist.h>

#include "BackupPasscodePrompt.h"
#include "Plist.h"
#include "ToolOutput.h"

namespace {

const QString kPresented = QStringLiteral("com.apple.LocalAuthentication.ui.presented");
const QString kDismissed = QStringLiteral("com.apple.LocalAuthentication.ui.dismissed");
// Each read waits at most this long, so the thread notices m_stop within about 100 ms.
constexpr unsigned int kPollMs = 100;

bool sendCommand(property_list_service_client_t proxy, const QVariantMap& command)
{
    // The node is freed whether or not the send succeeded; true only on success.
    plist_t node = Plist::toNode(command);
    const bool sent =
        property_list_service_send_xml_plist(proxy, node) == PROPERTY_LIST_SERVICE_E_SUCCESS;
    plist_free(node);
    return sent;
}

} // namespace

PasscodePromptWatch::PasscodePromptWatch(const QString& udid)
{
    // A device unplugged during the backup leaves the watch writing to a
    // closed connection; on Linux that raises SIGPIPE, which would end the
    // tool before it puts the previous backup back. idevicebackup2 ignores
    // it as well.
    ::signal(SIGPIPE, SIG_IGN);
    if (idevice_new_with_options(&m_device, udid.toUtf8().constData(), IDEVICE_LOOKUP_USBMUX)
        != IDEVICE_E_SUCCESS) {
        m_device = nullptr;
        return;
    }
    lockdownd_client_t lockdown = nullptr;
    // On failure m_device stays set and the destructor frees it; m_proxy stays null, so watching()
    // is false.
    if (lockdownd_client_new_with_handshake(m_device, &lockdown, "orvane-mobilebackup")
        != LOCKDOWN_E_SUCCESS)
        return;
    lockdownd_service_descriptor_t service = nullptr;
    if (lockdownd_start_service(lockdown, NP_SERVICE_NAME, &service) == LOCKDOWN_E_SUCCESS
        && service && service->port) {
        property_list_service_client_t proxy = nullptr;
        if (property_list_service_client_new(m_device, service, &proxy)
            == PROPERTY_LIST_SERVICE_E_SUCCESS)
            m_proxy = proxy;
    }
    // The lockdown client is needed only to start the service, so it and the descriptor are freed
    // once the proxy exists or has failed.
    if (service)
        lockdownd_service_descriptor_free(service);
    lockdownd_client_free(lockdown);
    if (!m_proxy)
        return;
    // Both names must be observed; if either request fails the proxy is freed and no thread is
    // started.
    for (const QString& name : {kPresented, kDismissed}) {
        if (!sendCommand(m_proxy,
                         {{QStringLiteral("Command"), QStringLiteral("ObserveNotification")},
                          {QStringLiteral("Name"), name}})) {
            property_list_service_client_free(m_proxy);
            m_proxy = nullptr;
            return;
        }
    }
    m_thread = std::thread([this] { watch(); });
}

PasscodePromptWatch::~PasscodePromptWatch()
{
    stop();
    if (m_device)
        idevice_free(m_device);
}

void PasscodePromptWatch::stop()
{
    if (m_thread.joinable()) {
        m_stop = true;
        m_thread.join();
        // What the device posted before the backup ended is said too.
        bool gotOne = true;
        // Each pass waits up to 100 ms; it ends at the first pass that brings no message, or once
        // the connection has ended.
        while (gotOne && readNotification(kPollMs, &gotOne)) {}
    }
    if (m_proxy) {
        // Its result is not checked; the proxy is freed either way.
        sendCommand(m_proxy, {{QStringLiteral("Command"), QStringLiteral("Shutdown")}});
        property_list_service_client_free(m_proxy);
        m_proxy = nullptr;
    }
}

void PasscodePromptWatch::watch()
{
    bool gotOne = false;
    while (!m_stop && readNotification(kPollMs, &gotOne)) {}
}

bool PasscodePromptWatch::readNotification(unsigned int timeoutMs, bool* gotOne)
{
    *gotOne = false;
    plist_t node = nullptr;
    const property_list_service_error_t error =
        property_list_service_receive_plist_with_timeout(m_proxy, &node, timeoutMs);
    // No message: a timeout or a plain success still counts as connected, and any other error ends
    // the watch.
    if (!node)
        return error == PROPERTY_LIST_SERVICE_E_RECEIVE_TIMEOUT
            || error == PROPERTY_LIST_SERVICE_E_SUCCESS;
    const QVariantMap message = Plist::fromNode(node).toMap();
    plist_free(node);
    const QString command = message.value(QStringLiteral("Command")).toString();
    // The proxy itself is going away, so watching ends.
    if (command == QLatin1String("ProxyDeath"))
        return false;
    *gotOne = true;
    const QString name = message.value(QStringLiteral("Name")).toString();
    // A message of another kind counts as received but says nothing on the output.
    if (command != QLatin1String("RelayNotification"))
        return true;
    if (name == kPresented) {
        m_shown = true;
        ToolOutput::raw(QByteArray(BackupPasscodePrompt::kShownLine) + '\n');
    } else if (name == kDismissed) {
        ToolOutput::raw(QByteArray(BackupPasscodePrompt::kDismissedLine) + '\n');
    }
    return true;
}
