// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCallLogHTMLGenerator.h"

#include <cstdio>

#include <QFile>
#include <QHash>
#include <QImage>
#include <QRegularExpression>

#include "DataExtensions.h"
#include "DurationText.h"
#include "LocaleTime.h"
#include "Log.h"
#include "TextEscaping.h"

// Outside any namespace, as Qt's resource initialiser must be.
static void initCallLogResources() { Q_INIT_RESOURCE(calllog); }

namespace {

// Every line of the page ends in a CR LF pair.
const QString kCrLf = QStringLiteral("\r\n");

// The page up to the first call block.
QString head()
{
    return QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">")
        + kCrLf + QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\"><HEAD>") + kCrLf
        + QStringLiteral(
               "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />")
        + QStringLiteral("<style type=\"text/css\">") + kCrLf + QStringLiteral("<!--") + kCrLf
        + QStringLiteral(".footer { font-size: small; color:grey; padding-top:10px; }") + kCrLf
        + QStringLiteral(".callLogHeader { font-size: medium; font-weight: bold; "
                         "background-color: #CCC; padding: 5px; margin-bottom: 10px;}")
        + kCrLf
        + QStringLiteral( // Not floated: the engine lays out thousands of floats of one
                          // page in minutes, inline blocks in seconds.
               ".statusGraphic { width:30px; padding-right:5px; display:inline-block; "
               "vertical-align:top; }")
        + kCrLf + QStringLiteral(".faceTimeGraphic { float:right; }") + kCrLf
        + QStringLiteral(".body { font-size:14px;}") + kCrLf + QStringLiteral("-->") + kCrLf
        + QStringLiteral("</style>") + kCrLf + QStringLiteral("</HEAD>") + kCrLf
        + QStringLiteral("<BODY class=\"body\">") + kCrLf;
}

// Closes the BODY and HTML elements opened in head(); it is appended once, after the last call
// block.
const QString kFoot = QStringLiteral("</BODY>\r\n</HTML>");

// The locale's medium date: its long date without the weekday, the month
// abbreviated ("Mar 1, 2024", "1. März 2024").
QString mediumDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Drops the weekday field together with a following comma or full stop and any spaces, then
    // the full month name becomes its abbreviation: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy",
    // then "MMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

// The pattern of a shown date: the locale's medium date and short time.
QString dateTimeFormat(const QLocale& locale)
{
    return mediumDateFormat(locale) + QLatin1Char(' ') + LocaleTime::shortTimeFormat(locale);
}

QString dateInFormat(const QDateTime& date, const QLocale& locale,
                     const std::optional<QTimeZone>& timeZone, const QString& format)
{
    // An invalid date gives empty text instead of a formatted invalid value.
    if (!date.isValid())
        return {};
    // With no zone given, the date is shown in the system's local time.
    const QDateTime shown = timeZone ? date.toTimeZone(*timeZone) : date.toLocalTime();
    return locale.toString(shown, format);
}

} // namespace

// With an empty address, or one equal to the name, only the name is returned (possibly empty);
// with no name, only the address.
QString QELCallLogHTMLGenerator::shownParty(const QELCallLogEntryDetail& call)
{
    // A contact's name alone would hide which of the contact's numbers
    // called, and whether the name was the right one at all.
    if (call.address().isEmpty() || call.address() == call.name())
        return call.name();
    if (call.name().isEmpty())
        return call.address();
    return call.name() + QStringLiteral(" (") + call.address() + QLatin1Char(')');
}

const QELCallLogHTMLGenerator::Images& QELCallLogHTMLGenerator::Images::bundled()
{
    // Built on the first call only, by C++ static initialisation, which makes the first use from
    // several threads safe.
    static const Images images = [] {
        // Registers the compiled-in resources before the ":/calllog/" paths are opened; without it
        // every open fails and each picture is left empty.
        initCallLogResources();
        Images made;
        made.made = _stringFromImagePath(QStringLiteral(":/calllog/made.png"));
        made.received = _stringFromImagePath(QStringLiteral(":/calllog/received.png"));
        made.missed = _stringFromImagePath(QStringLiteral(":/calllog/missed.png"));
        made.unanswered = _stringFromImagePath(QStringLiteral(":/calllog/unanswered.png"));
        made.videoCamera = _stringFromImagePath(QStringLiteral(":/calllog/videocamera.png"));
        return made;
    }();
    return images;
}

QString QELCallLogHTMLGenerator::_stringFromImagePath(const QString& path)
{
    QFile file(path);
    // A missing file gives an empty string, which leaves an empty place in the page rather than a
    // broken image.
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcOrvane).noquote() << "Call log page: no picture at" << path;
        return {};
    }
    const QByteArray png = file.readAll();
    // Only a picture that decodes goes into the page, labelled as what it is.
    if (!png.startsWith("\x89PNG\r\n\x1a\n") || QImage::fromData(png, "PNG").isNull()) {
        qCWarning(lcOrvane).noquote() << "Call log page: not a PNG picture:" << path;
        return {};
    }
    // The checked PNG bytes are base64-encoded into a data URL, so the saved page needs no
    // separate picture file.
    return QStringLiteral("<img src=\"data:image/png;base64,%1\"/>")
        .arg(StringAdditions::base64StringFromDataLength(png, int(png.size())));
}

QString QELCallLogHTMLGenerator::stringForObjectValue(const QVariant& value)
{
    // Only numeric types go on; a string or an invalid QVariant gives "Formatter error".
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        break;
    default:
        return QStringLiteral("Formatter error");
    }
    // Floating values are cut toward zero before formatting: 65.9 becomes 65, written "1:05".
    const qint64 n = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
        ? qint64(value.toDouble())
        : value.toLongLong();
    return DurationText::fromSeconds(n);
}

QString QELCallLogHTMLGenerator::formattedDate(const QDateTime& date, const QLocale& locale,
                                               const std::optional<QTimeZone>& timeZone)
{
    if (!date.isValid())
        return {};
    // The pattern is derived again for each date here, unlike the page generator, which works it
    // out once.
    return dateInFormat(date, locale, timeZone, dateTimeFormat(locale));
}

QString QELCallLogHTMLGenerator::generateHTMLForCallLogs(const QList<QELCallLogEntryDetail>& calls)
{
    // Default options: the default QLocale, the system's local time and the bundled pictures.
    return generateHTMLForCallLogs(calls, Options());
}

QString QELCallLogHTMLGenerator::generateHTMLForCallLogs(const QList<QELCallLogEntryDetail>& calls,
                                                         const Options& options)
{
    const Images& images = options.images;
    // The locale's pattern is worked out once for the page, not for every call.
    LocaleTime::DayAndTimeTexts dates(options.locale, options.timeZone,
                                      mediumDateFormat(options.locale),
                                      LocaleTime::shortTimeFormat(options.locale));
    // A party's escaped text is made once and reused for each of its calls.
    struct Party {
        QString name;
        QString html;
    };
    QHash<QString, Party> partyOfAddress;
    QString page = head();
    // An estimate to limit reallocation: 200 characters per call plus the larger of the made and
    // missed pictures. For example, 1000 calls with 2000-character pictures reserve about 2.2
    // million characters beyond the head and foot.
    page.reserve(page.size() + kFoot.size()
                 + calls.size() * (200 + qMax(images.made.size(), images.missed.size())));
    for (const QELCallLogEntryDetail& call : calls) {
        const bool outgoing = call.isOutgoing();
        const bool faceTime = call.isFaceTime();
        // The picture and note follow the length, not the answered flag: a zero length is
        // unanswered when outgoing and missed when incoming.
        const bool unconnected = call.duration() == 0;
        page += QStringLiteral("<div class=\"statusGraphic\">") + kCrLf;
        page += (outgoing ? (unconnected ? images.unanswered : images.made)
                          : (unconnected ? images.missed : images.received))
            + QStringLiteral("</div>") + kCrLf;
        page += outgoing ? QStringLiteral("Call made to ") : QStringLiteral("Call received from ");
        if (faceTime)
            page += QStringLiteral("<div class=\"faceTimeGraphic\">") + images.videoCamera
                + QStringLiteral("</div>");
        auto party = partyOfAddress.find(call.address());
        // The cache is keyed by address, and an entry is replaced when the same address comes with
        // another name. So calls from one number named "Ann" and then unnamed each show their own
        // text.
        if (party == partyOfAddress.end() || party->name != call.name())
            party = partyOfAddress.insert(call.address(),
                                          {call.name(), TextEscaping::htmlText(shownParty(call))});
        // The date text is HTML-escaped like the party, since locale month names may contain any
        // characters.
        page +=
            party->html + QStringLiteral(" on ") + TextEscaping::htmlText(dates.text(call.date()));
        if (faceTime)
            page += QStringLiteral(" (FaceTime)");
        page += QStringLiteral("<br/>") + kCrLf;
        // A call that did not connect gets a bold note in place of the duration line; the note has
        // no trailing line break.
        if (unconnected)
            page += (outgoing ? QStringLiteral("<strong>Unanswered Call</strong>")
                              : QStringLiteral("<strong>Missed Call</strong>"))
                + kCrLf;
        else
            page += QStringLiteral("duration : ") + stringForObjectValue(call.duration())
                + QStringLiteral("<br/>") + kCrLf;
        // Every call block, the last one included, ends with a horizontal rule.
        page += QStringLiteral("<hr size=1 noshade/>") + kCrLf;
    }
    page += kFoot;
    return page;
}
