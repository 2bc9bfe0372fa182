/*
 * Serves two property-list services of a fake device, each on its own connection, reading one
 * length-prefixed dictionary at a time and replying until a read fails or a command ends the
 * connection. receive frames and parses each request and send frames each reply, and both serve
 * loops share them. Every accepted request is recorded on the FakeDevice before it is answered.
 * Installation proxy commands that change apps take their ending from takeAppServiceAnswer, so a
 * test sets that answer before the client sends the command.
 */
#include "FakeAppServices.h"

#include <QDir>
#include <QFile>

#include "FakeDevice.h"
#include "FakeWire.h"
#include "Plist.h"

namespace {

// Upper bound on a request body, 1 MiB; a longer length prefix is treated as a broken stream and
// ends the serve loop.
constexpr quint32 kMaxMessage = 1 << 20;

// Reads a 4-byte big-endian length, then that many bytes parsed as a property list. Returns false
// on a short read, a zero or oversized length, or a top-level value that is not a dictionary. Each
// of these is logged as a protocol failure except a short prefix read, so a hang-up between
// messages ends the loop silently.
bool receive(int fd, FakeProtocolLog& log, const char* service, QVariantMap* message)
{
    unsigned char prefix[4];
    if (!FakeWire::readExact(fd, prefix, sizeof(prefix)))
        return false;
    // Example: prefix bytes 00 00 01 2C give a length of 300.
    const quint32 length = (quint32(prefix[0]) << 24) | (quint32(prefix[1]) << 16)
        | (quint32(prefix[2]) << 8) | quint32(prefix[3]);
    QByteArray body(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (length == 0 || length > kMaxMessage || !FakeWire::readExact(fd, body.data(), length)) {
        log.fail(
            QStringLiteral("%1: bad message length %2").arg(QLatin1String(service)).arg(length));
        return false;
    }
    const QVariant parsed = Plist::parse(body);
    if (parsed.typeId() != QMetaType::QVariantMap) {
        log.fail(QStringLiteral("%1: not a dictionary").arg(QLatin1String(service)));
        return false;
    }
    *message = parsed.toMap();
    return true;
}

// Uses the same framing that receive expects, but the body here is always XML, whatever format the
// client sent. Returns false when either write fails, and callers take that as the end of the
// connection.
bool send(int fd, const QVariantMap& reply)
{
    const QByteArray body = Plist::serialize(reply, Plist::Format::Xml);
    const quint32 length = static_cast<quint32>(body.size());
    const char prefix[4] = {char(length >> 24), char(length >> 16), char(length >> 8),
                            char(length)};
    return FakeWire::writeAll(fd, prefix, sizeof(prefix)) && FakeWire::writeAll(fd, body);
}

} // namespace

FakeAppServices::FakeAppServices(FakeDevice& device, FakeProtocolLog& log)
    : m_device(device)
    , m_log(log)
{
}

void FakeAppServices::serveInstallationProxy(int fd)
{
    QVariantMap request;
    // Handles one request per iteration; each branch below returns instead of continuing when a
    // send fails.
    while (receive(fd, m_log, "installation_proxy", &request)) {
        const QString command = request.value(QStringLiteral("Command")).toString();
        const QVariantMap options = request.value(QStringLiteral("ClientOptions")).toMap();
        // Lookup answers with a map keyed by bundle identifier. Each value holds only the
        // requested ReturnAttributes that the app actually has, so a missing ReturnAttributes
        // yields an empty entry for every app.
        if (command == QLatin1String("Lookup")) {
            m_device.recordAppServiceRequest(command);
            const QStringList wanted =
                options.value(QStringLiteral("ReturnAttributes")).toStringList();
            QVariantMap result;
            const QVariantMap apps = m_device.apps();
            for (auto it = apps.cbegin(); it != apps.cend(); ++it) {
                QVariantMap entry;
                const QVariantMap attributes = it.value().toMap();
                for (const QString& key : wanted)
                    if (attributes.contains(key))
                        entry.insert(key, attributes.value(key));
                result.insert(it.key(), entry);
            }
            if (!send(fd,
                      {{QStringLiteral("LookupResult"), result},
                       {QStringLiteral("Status"), QStringLiteral("Complete")}}))
                return;
            continue;
        }
        if (command == QLatin1String("Browse")) {
            // The backup tool lists the user's apps: one batch, then "Complete".
            m_device.recordAppServiceRequest(command);
            const QStringList wanted =
                options.value(QStringLiteral("ReturnAttributes")).toStringList();
            QVariantList list;
            const QVariantMap apps = m_device.apps();
            for (auto it = apps.cbegin(); it != apps.cend(); ++it) {
                // Unlike Lookup, the apps go into a list, and each entry always carries
                // CFBundleIdentifier besides the requested attributes.
                QVariantMap entry{{QStringLiteral("CFBundleIdentifier"), it.key()}};
                const QVariantMap attributes = it.value().toMap();
                for (const QString& key : wanted)
                    if (attributes.contains(key))
                        entry.insert(key, attributes.value(key));
                list.append(entry);
            }
            // CurrentIndex 0 with CurrentAmount equal to Total sends the whole list as one batch;
            // for example, three apps give 0, 3 and 3.
            if (!send(fd,
                      {{QStringLiteral("Status"), QStringLiteral("BrowsingApplications")},
                       {QStringLiteral("CurrentIndex"), qint64(0)},
                       {QStringLiteral("CurrentAmount"), qint64(list.size())},
                       {QStringLiteral("Total"), qint64(list.size())},
                       {QStringLiteral("CurrentList"), list}})
                || !send(fd, {{QStringLiteral("Status"), QStringLiteral("Complete")}}))
                return;
            continue;
        }
        // The remaining commands each take one argument: Install takes a package path and the
        // others an application identifier. Any other command is logged and ends the connection.
        QString argument;
        if (command == QLatin1String("Install"))
            argument = request.value(QStringLiteral("PackagePath")).toString();
        else if (command == QLatin1String("Uninstall") || command == QLatin1String("Archive")
                 || command == QLatin1String("RemoveArchive"))
            argument = request.value(QStringLiteral("ApplicationIdentifier")).toString();
        else {
            m_log.fail(QStringLiteral("installation_proxy: unknown command \"%1\"").arg(command));
            return;
        }
        // A missing argument or a malformed Archive request is logged but still answered, so the
        // client still sees the scripted ending while the log records the failure.
        if (argument.isEmpty())
            m_log.fail(QStringLiteral("installation_proxy: %1 without its argument").arg(command));
        // Archive must carry SkipUninstall as a boolean true (a string or number does not count)
        // and ArchiveType ApplicationOnly.
        if (command == QLatin1String("Archive")
            && (options.value(QStringLiteral("SkipUninstall")).typeId() != QMetaType::Bool
                || !options.value(QStringLiteral("SkipUninstall")).toBool()
                || options.value(QStringLiteral("ArchiveType")).toString()
                    != QLatin1String("ApplicationOnly")))
            m_log.fail(QStringLiteral(
                "installation_proxy: Archive without SkipUninstall and ApplicationOnly"));
        // The request is recorded as the command plus its argument, e.g. "Uninstall
        // com.example.app". The ending is taken once for each such command.
        m_device.recordAppServiceRequest(command + QLatin1Char(' ') + argument);
        const QString ending = m_device.takeAppServiceAnswer();
        // Two InProgress replies, at 20 and 60 percent, come before every ending, including Cut
        // and Error.
        for (int percent : {20, 60})
            if (!send(fd,
                      {{QStringLiteral("Status"), QStringLiteral("InProgress")},
                       {QStringLiteral("PercentComplete"), percent}}))
                return;
        // Cut returns without a final reply, so the client sees the connection drop right after
        // the progress messages.
        if (ending == QLatin1String("Cut"))
            return;
        // Error sends an error dictionary with no Status and then keeps serving later requests on
        // the same connection.
        if (ending == QLatin1String("Error")) {
            if (!send(fd,
                      {{QStringLiteral("Error"), QStringLiteral("APIInternalError")},
                       {QStringLiteral("ErrorDescription"), QStringLiteral("scripted failure")}}))
                return;
            continue;
        }
        // Any other ending is sent as the final Status. Before it is sent, a completed Archive
        // writes <afcRoot>/ApplicationArchives/<argument>.zip and a completed RemoveArchive
        // deletes that file.
        const QString archive = m_device.afcRoot() + QStringLiteral("/ApplicationArchives/")
            + argument + QStringLiteral(".zip");
        // Only an argument without a slash becomes a file name, which keeps the file directly
        // inside ApplicationArchives; otherwise the ending is still sent but no file is touched.
        if (command == QLatin1String("Archive") && !argument.contains(QLatin1Char('/'))) {
            QDir().mkpath(m_device.afcRoot() + QStringLiteral("/ApplicationArchives"));
            QFile file(archive);
            // If the file cannot be opened, nothing is written, but the ending is still sent.
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArrayLiteral("PK\x03\x04 archive of ") + argument.toUtf8());
        } else if (command == QLatin1String("RemoveArchive")
                   && !argument.contains(QLatin1Char('/'))) {
            QFile::remove(archive);
        }
        if (!send(fd, {{QStringLiteral("Status"), ending}}))
            return;
    }
}

// Accepts only getIconPNGData. The reply holds pngData when the device has an icon for the bundle
// identifier and is an empty dictionary otherwise. Any other command is logged and ends the
// connection.
void FakeAppServices::serveSpringBoard(int fd)
{
    QVariantMap request;
    while (receive(fd, m_log, "springboardservices", &request)) {
        const QString command = request.value(QStringLiteral("command")).toString();
        if (command != QLatin1String("getIconPNGData")) {
            m_log.fail(QStringLiteral("springboardservices: unknown command \"%1\"").arg(command));
            return;
        }
        // A missing bundleId is recorded and looked up as an empty identifier, and still gets a
        // reply.
        const QString id = request.value(QStringLiteral("bundleId")).toString();
        m_device.recordAppServiceRequest(command + QLatin1Char(' ') + id);
        const QByteArray png = m_device.icon(id);
        QVariantMap reply;
        if (!png.isEmpty())
            reply.insert(QStringLiteral("pngData"), png);
        if (!send(fd, reply))
            return;
    }
}
