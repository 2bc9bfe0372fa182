/*
 * Fetches a plain-text version file over HTTP and compares it with
 * QCoreApplication::applicationVersion, reporting the result to the delegate.
 * startCheckingForUpdate drops any earlier reply and sends a GET that bypasses the cache. The
 * metaDataChanged handler checks the content type, readyRead collects the body up to 64 KiB, and
 * finished parses it. Every failure goes through fail(), which drops the reply and calls
 * OnUpdateCheckFailed. Handlers act only while m_reply is set, and dropReply clears it and
 * disconnects first, so a dropped reply never reaches them.
 */
#include "QELUpdateChecker.h"

#include "LocalizedStrings.h"
#include "Log.h"
#include "QELUpdateCheckerDelegate.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include <algorithm>

namespace {

// The version file is one short line; anything much longer is not one.
constexpr qsizetype kMaxBodySize = 64 * 1024;

// Example: "1.10\n" trims to "1.10" and gives [1, 10]. "", "1..2", "1.a" and "+1" give nothing.
// The digit check rejects signs, spaces and any other character before conversion, so toULongLong
// can fail only on a number too large for quint64.
std::optional<QList<quint64>> parseVersion(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QList<quint64> numbers;
    for (const QString& part : trimmed.split(QLatin1Char('.'))) {
        if (part.isEmpty() || !std::all_of(part.begin(), part.end(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            }))
            return std::nullopt;
        bool ok = false;
        const quint64 number = part.toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        numbers.append(number);
    }
    return numbers;
}

} // namespace

bool QELUpdateChecker::checksAreAvailable()
{
#ifdef Q_OS_LINUX
    // On Linux any stored value counts, even an empty one; only the key's presence is tested.
    return QSettings().contains(QLatin1String(kUpdateHostKey));
#else
    return true;
#endif
}

QELUpdateChecker::QELUpdateChecker(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_url(defaultVersionFileUrl())
{
}

QELUpdateChecker::~QELUpdateChecker() { dropReply(); }

QUrl QELUpdateChecker::defaultVersionFileUrl()
{
    // The host comes from the setting or the built-in default; the scheme and path come from the
    // string table's URL, of which only the host is replaced.
    const QString host = QSettings().value(QLatin1String(kUpdateHostKey), QLatin1String(kDefaultUpdateHost)).toString();
    QUrl url(L("VERSIONFILEURL"));
    url.setHost(host.trimmed());
    return url;
}

std::optional<int> QELUpdateChecker::compareVersions(const QString& a, const QString& b)
{
    const std::optional<QList<quint64>> first = parseVersion(a);
    const std::optional<QList<quint64>> second = parseVersion(b);
    if (!first || !second)
        return std::nullopt;
    // Missing parts count as 0. "2" against "2.0" compares [2] with [2, 0]: at index 1 both are 0,
    // so the result is 0. "1.10" against "1.9": 10 > 9 gives 1.
    const qsizetype length = std::max(first->size(), second->size());
    for (qsizetype i = 0; i < length; ++i) {
        const quint64 x = i < first->size() ? first->at(i) : 0;
        const quint64 y = i < second->size() ? second->at(i) : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

void QELUpdateChecker::startCheckingForUpdate()
{
    dropReply();
    QNetworkRequest request(m_url);
    // Each check goes to the server: nothing is loaded from or saved to the cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A time-out of 0 would mean none at all.
    request.setTransferTimeout(std::max(1, static_cast<int>(Clock::scaled(m_timeout).count())));
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &QELUpdateChecker::handleResponse);
    connect(m_reply, &QNetworkReply::readyRead, this, &QELUpdateChecker::handleData);
    connect(m_reply, &QNetworkReply::finished, this, &QELUpdateChecker::handleFinished);
}

void QELUpdateChecker::handleResponse()
{
    if (!m_reply)
        return;
    // Body collection restarts from empty each time the reply's metadata changes.
    m_receivedData.clear();
    const QString contentType = m_reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // "text/plain; charset=utf-8" becomes "text/plain"; any type starting with "text" is accepted.
    const QString mimeType = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (!mimeType.startsWith(QLatin1String("text"))) {
        qCWarning(lcOrvane) << "The version file at" << m_url.toString() << "is not text:" << contentType;
        fail();
    }
}

void QELUpdateChecker::handleData()
{
    if (!m_reply)
        return;
    m_receivedData += m_reply->readAll();
    // The limit is 65536 bytes; one byte more fails the check.
    if (m_receivedData.size() > kMaxBodySize) {
        qCWarning(lcOrvane) << "The version file at" << m_url.toString() << "is too long";
        fail();
    }
}

void QELUpdateChecker::handleFinished()
{
    if (!m_reply)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        qCWarning(lcOrvane).noquote()
            << QStringLiteral("Failed to load  at %1, %2").arg(m_url.toString(), m_reply->errorString());
        fail();
        return;
    }
    // The last bytes are read and the body is copied before dropReply clears m_receivedData.
    m_receivedData += m_reply->readAll();
    const QByteArray body = m_receivedData;
    dropReply();

    // A body with any byte of 0x80 or above gives no version, so the Latin-1 decoding only ever
    // sees ASCII.
    const bool ascii = std::all_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::optional<int> comparison = ascii
        ? compareVersions(QString::fromLatin1(body), QCoreApplication::applicationVersion())
        : std::nullopt;
    // Without a delegate the result is computed but not reported.
    if (!m_delegate)
        return;
    if (!comparison) {
        qCWarning(lcOrvane) << "The version file at" << m_url.toString() << "holds no version number";
        m_delegate->OnUpdateCheckFailed();
        return;
    }
    // Only a strictly newer file version counts as an update; equal or older gives false.
    m_delegate->OnUpdateCheckReturnsWithUpdateAvailable(*comparison > 0);
}

void QELUpdateChecker::dropReply()
{
    m_receivedData.clear();
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    // m_reply is cleared and the reply disconnected before abort, since abort may emit finished
    // and the handlers must not act on it.
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    // deleteLater, because dropReply can run from inside one of the reply's own signals through
    // fail().
    reply->deleteLater();
}

void QELUpdateChecker::fail()
{
    dropReply();
    if (m_delegate)
        m_delegate->OnUpdateCheckFailed();
}
