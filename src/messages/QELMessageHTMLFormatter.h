// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include <QHash>

#include "QELMessagesHTMLFormatterProtocol.h"

// The bubble of an SMS or iMessage message: its subject in bold, its text
// parts, then its pictures and then its videos, fetched from "MediaDomain"
// of the backup by their path below the device's home folder. A JPEG picture
// is shown upright (its EXIF orientation applied to a prepared copy); a HEIC
// picture, which the web view cannot show, as a JPEG rendition linked to the
// original; any other attachment (a PDF, a sound) as a link to its file.
class QELMessageHTMLFormatter : public QELMessagesHTMLFormatterProtocol {
public:
    QString formatHTMLForMessageForDestinationAndSelectedTextIsCopyFormat(
        const QELMessageDetail& message, const QString& destination, const QString& selectedText,
        bool isCopyFormat) override;

    QString viewDataPath() const override;
    void setViewDataPath(const QString& path) override;

    // The picture to show for a local JPEG file: an upright copy in the
    // temporary folder's "rotateImagesTemp" (made once per picture and
    // reused) when the file has an EXIF orientation, else the file itself.
    QString _rotateImage(const QString& path) const;
    // The same for a picture already read.
    QString rotatedCopy(const QString& path, const QByteArray& bytes) const;

    // An attachment's location in sms.db as a path in "MediaDomain":
    // "/var/mobile/" taken out, white space and then "~" and "/" trimmed.
    static QString devicePathOf(const QString& contentLocation);

    // Whether a location is a part of an MMS message of iOS 5 and earlier:
    // "<message>-<part>" with the extension its type gives, or none.
    static bool isMessagePartName(const QString& location);

private:
    // Where the backup keeps an MMS part of iOS 5 and earlier (below
    // "Library/SMS/Parts", in folders of its own): its domain and path, found
    // by its name (or, where the name's extension differs, by its stem) in
    // the listing, read once per page; null when the backup has none.
    std::pair<QString, QString> messagePartPath(const QString& name);

    mutable std::mutex m_mutex;
    QString m_viewDataPath;
    std::optional<QHash<QString, std::pair<QString, QString>>> m_parts;
};
