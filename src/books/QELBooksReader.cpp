// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELBooksReader.h"

#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "AfcFileInfo.h"
#include "Locations.h"
#include "Log.h"
#include "QELBooksListParser.h"
#include "QELDeviceInterface.h"
#include "ThreadCheck.h"

namespace QELBooksReader {

namespace {

// The folder whose presence readBooks asks about first; when the device answers that it is
// missing, readBooks returns an empty result with booksFolderPresent false and neither list is
// copied.
const QString kBooksFolder = QStringLiteral("/Books");
const QString kMainList = QStringLiteral("/Books/Books.plist");
// As the books app names it, without a leading "/".
const QString kPurchasesList = QStringLiteral("Books/Purchases/Purchases.plist");

// An empty string comes back when Locations gives no temporary folder, and copyOfList turns that
// into a problem entry instead of copying.
QString inTemporaryFolder(const QString& name)
{
    const QString folder = Locations::temporaryFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

// The bytes of the local copy of a device list: the old copy goes first, so
// a list the device no longer has is never read from an earlier run.
std::optional<QByteArray> copyOfList(QELDeviceInterface& device, const QString& devicePath,
                                     const QString& localPath, Result& result)
{
    if (localPath.isEmpty()) {
        result.problems << QStringLiteral(
                               "%1 could not be read: the temporary folder cannot be used")
                               .arg(devicePath);
        return std::nullopt;
    }
    QFile::remove(localPath);
    // A list the device does not have is not a problem: nothing is added to result, so a device
    // with only one of the two lists reads without complaint.
    if (!device.fileExistsAtPath(devicePath))
        return std::nullopt;
    if (!device.copyFileFromDeviceAtToLocalPath(devicePath, localPath)) {
        qCWarning(lcOrvane) << "The book list could not be copied from the device:" << devicePath;
        result.problems << QStringLiteral("%1 could not be copied from the device").arg(devicePath);
        return std::nullopt;
    }
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        result.problems
            << QStringLiteral("%1 could not be read: %2").arg(devicePath, file.errorString());
        return std::nullopt;
    }
    // Checked after opening and before readAll, so a copy over the parser's kMaxListBytes is never
    // loaded into memory.
    if (file.size() > QELBooksListParser::kMaxListBytes) {
        qCWarning(lcOrvane) << "The book list is too large to be read:" << devicePath
                            << file.size();
        result.problems << QStringLiteral("%1 is too large to be read (%2 bytes)")
                               .arg(devicePath)
                               .arg(file.size());
        return std::nullopt;
    }
    return file.readAll();
}

// A list the parser marks unreadable adds one "is damaged" problem and no books; otherwise each
// book gets its device cover, or the shared default cover, and is appended in list order.
void addBooks(QELDeviceInterface& device, const QELBooksListParser::List& list,
              const QString& devicePath, const std::atomic<bool>* cancel, Result& result)
{
    if (!list.readable) {
        qCWarning(lcOrvane) << "The book list could not be read:" << devicePath << list.error;
        result.problems << QStringLiteral("%1 is damaged: %2").arg(devicePath, list.error);
        return;
    }
    // Taken by value because the list is const and the copy receives the cover. Cancel is checked
    // before each book's cover read, and the books appended before a stop stay in the result.
    for (QELBookDetails book : list.books) {
        if (cancel && cancel->load())
            return;
        QImage cover = book.path().isEmpty() ? QImage() : coverOf(device, book.path());
        book.setCoverArt(cover.isNull() ? defaultCover() : cover);
        result.books.append(book);
    }
}

QImage paintDefaultCover()
{
    // Our own cover: a cloth binding with a spine and a label, no text.
    constexpr int kWidth = 240;
    constexpr int kHeight = 320;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient cloth(0, 0, kWidth, kHeight);
    cloth.setColorAt(0, QColor(0x4a, 0x6f, 0x8f));
    cloth.setColorAt(1, QColor(0x2c, 0x45, 0x5c));
    QPainterPath body;
    // The body is inset 4 pixels at the sides and 2 at top and bottom: 232 by 316 on the 240 by
    // 320 image, with corners rounded by 10.
    body.addRoundedRect(QRectF(4, 2, kWidth - 8, kHeight - 4), 10, 10);
    painter.fillPath(body, cloth);
    // The spine is a 22-pixel strip of black at alpha 60 over the body's left edge, with a light
    // line just right of it at x 30.
    painter.fillRect(QRectF(4, 2, 22, kHeight - 4), QColor(0, 0, 0, 60));
    painter.setPen(QPen(QColor(255, 255, 255, 70), 2));
    painter.drawLine(QPointF(30, 6), QPointF(30, kHeight - 6));
    QPainterPath label;
    label.addRoundedRect(QRectF(58, 78, 148, 70), 6, 6);
    painter.fillPath(label, QColor(0xf3, 0xec, 0xdc));
    painter.setPen(QPen(QColor(0x9a, 0x8c, 0x70), 3));
    painter.drawLine(QPointF(76, 104), QPointF(188, 104));
    painter.drawLine(QPointF(88, 122), QPointF(176, 122));
    painter.setPen(QPen(QColor(0xf3, 0xec, 0xdc, 160), 2));
    painter.drawLine(QPointF(58, 250), QPointF(206, 250));
    painter.drawLine(QPointF(58, 258), QPointF(206, 258));
    painter.end();
    return image;
}

} // namespace

std::optional<bool> isBooksAppPresent(QELDeviceInterface& device)
{
    assertNotOnGuiThread();
    const bool opened = device.StartAppsService();
    // The && skips ApplicationIsPresent when the service did not start, so present is false then,
    // but the nullopt below is what callers see.
    const bool present = opened && device.ApplicationIsPresent(QString::fromLatin1(kBooksAppID));
    // Closed whatever the answer: a connection left open would hold the
    // device's session for every later user of the apps services.
    device.StopAppsService();
    // StopAppsService has run before this test, so a failed start is stopped as well.
    if (!opened)
        return std::nullopt;
    return present;
}

QString localMainListPath() { return inTemporaryFolder(QStringLiteral("Books.plist")); }

QString localPurchasesListPath()
{
    return inTemporaryFolder(QStringLiteral("BookPurchases.plist"));
}

Result readBooks(QELDeviceInterface& device, const std::atomic<bool>* cancel)
{
    assertNotOnGuiThread();
    Result result;
    // Asked again once when the call's connection was lost (the device did
    // not answer in time): the next call runs on a new connection.
    bool present = false;
    // At most two asks. Only a connection-lost failure on the first ask earns the second; a found
    // folder, a plain "no" or any other error ends the loop.
    for (int attempt = 0; attempt < 2 && !present; ++attempt) {
        // Cleared before each ask, so lastAfcError below reflects this call alone and not an
        // earlier failure.
        device.clearLastAfcError();
        present = device.fileExistsAtPath(kBooksFolder);
        if (present || !device.lastAfcError().connectionLost())
            break;
    }
    // Not present with a nonzero error means the question failed; with code 0 the device answered
    // that "/Books" is missing, handled below.
    if (!present && device.lastAfcError().code != 0) {
        qCWarning(lcOrvane) << "The device did not say whether it has /Books";
        result.problems << QStringLiteral("%1 could not be asked for").arg(kBooksFolder);
        result.readFailed = true;
        return result;
    }
    if (!present) {
        qCInfo(lcOrvane) << "/Books not present";
        return result;
    }
    result.booksFolderPresent = true;
    // Main list first, then purchases, giving books the order the header promises. A failure on
    // one list only adds its problem; the other is still read.
    if (const auto bytes = copyOfList(device, kMainList, localMainListPath(), result))
        addBooks(device, QELBooksListParser::parseMainList(*bytes), kMainList, cancel, result);
    // Cancel is also checked between the two lists, so a stop during the main list skips the
    // purchases copy entirely.
    if (cancel && cancel->load())
        return result;
    if (const auto bytes = copyOfList(device, kPurchasesList, localPurchasesListPath(), result))
        addBooks(device, QELBooksListParser::parsePurchasesList(*bytes), kPurchasesList, cancel,
                 result);
    return result;
}

QImage coverOf(QELDeviceInterface& device, const QString& bookPath)
{
    assertNotOnGuiThread();
    if (bookPath.isEmpty())
        return {};
    const QString coverPath = bookPath + QStringLiteral("/iTunesArtwork");
    // Size comes from the file info first, so a missing, empty or oversized cover costs no data
    // read.
    const std::optional<QVariantMap> info = device.getFileInfo(coverPath);
    if (!info)
        return {};
    const std::optional<qint64> size = AfcFileInfo::fromMap(*info).size;
    if (!size || *size <= 0)
        return {};
    // The 20 MiB limit also keeps the size within the quint32 passed to the read below.
    if (*size > kMaxCoverBytes) {
        qCInfo(lcOrvane) << "A book's cover is too large to be read:" << coverPath << *size;
        return {};
    }
    const std::optional<QByteArray> bytes =
        device.getDataContentsAtPathStartingAtPostisionForLength(coverPath, 0,
                                                                 static_cast<quint32>(*size));
    if (!bytes || bytes->isEmpty())
        return {};
    // fromData detects the format from the bytes; undecodable data gives a null image, and the
    // caller then uses the default cover.
    QImage cover = QImage::fromData(*bytes);
    if (cover.isNull())
        return {};
    // Scaled only when a side exceeds 512: 1024 by 768 becomes 512 by 384, and 400 by 600 becomes
    // 341 by 512; 400 by 500 stays as it is.
    if (cover.width() > kMaxCoverSide || cover.height() > kMaxCoverSide)
        cover = cover.scaled(kMaxCoverSide, kMaxCoverSide, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    return cover;
}

QImage defaultCover()
{
    // A function-local static: painted on the first call from any thread, then each call returns
    // that same image, which QImage shares rather than duplicates.
    static const QImage cover = paintDefaultCover();
    return cover;
}

} // namespace QELBooksReader
