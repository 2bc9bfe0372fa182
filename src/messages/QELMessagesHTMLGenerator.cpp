// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMessagesHTMLGenerator.h"

#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSysInfo>

#include "AtomicFile.h"
#include "AtomicFileBatch.h"
#include "CopyFailure.h"
#include "FolderBackupFileSource.h"
#include "LocaleTime.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "Log.h"
#include "MessagesAttachmentFiles.h"
#include "ProductInfo.h"
#include "QELCopyEndMessage.h"
#include "QELMessageHTMLFormatter.h"
#include "QELMessagesHTMLGeneratorDelegate.h"
#include "QELMessagesWhatsAppHTMLFormatter.h"
#include "SafePath.h"
#include "TextEscaping.h"

using namespace Qt::StringLiterals;

namespace {

// Line end used throughout the page and its style sheet, so every piece of markup the program
// writes ends its lines with carriage return and line feed.
const QString kCrLf = QStringLiteral("\r\n");
// Shown pages go into this folder under the temporary folder; baseURL() and generate() both build
// their paths from it, so the page and its attachment folder stay side by side.
const QString kShownPagesFolder = QStringLiteral("message_temp");
// Subfolder of the shown pages' folder that takes their attachments, so a shown page only refers
// to files under its own folder.
const QString kShownAttachmentsFolder = QStringLiteral("files");
// Format of the date range's two ends in the title's file name and in the header, for example a
// day 5 gives "05", then the month's short name, then the four-digit year.
const QString kRangeFormat = QStringLiteral("dd MMM yyyy");
// The page goes to the file in pieces of about this size.
constexpr qsizetype kFlushBytes = 256 * 1024;

// Appends UTF-16LE text to the page's file through a buffer of its own.
// Each piece is copied straight in: a message's lines are not joined into
// strings of their own first.
class PageWriter {
public:
    // The buffer is allocated once, at kFlushBytes, and reused for the whole page; m_used counts
    // the bytes in it that have not yet gone to the device.
    explicit PageWriter(QIODevice& out)
        : m_out(out)
        , m_buffer(new char[kFlushBytes])
    {
    }

    // Writes the little-endian UTF-16 byte order mark, which must be the file's first two bytes,
    // so it is called before any other append.
    void byteOrderMark() { put("\xFF\xFE", 2); }

    // Text of any origin (names, message bodies) goes out as UTF-16LE, two bytes per UTF-16 unit,
    // surrogate pairs included as two units.
    void append(QStringView text)
    {
        // On a little-endian machine QString's storage already is UTF-16LE, so its bytes are
        // copied as they are, without conversion.
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            put(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        } else {
            // On a big-endian machine each unit is split into its low byte and then its high byte,
            // for example 'A' (0x0041) gives 0x41 then 0x00, matching the mark written first.
            QByteArray bytes;
            bytes.reserve(text.size() * 2);
            for (QChar c : text) {
                const char16_t unit = c.unicode();
                bytes.append(char(unit & 0xFF));
                bytes.append(char(unit >> 8));
            }
            put(bytes.constData(), bytes.size());
        }
    }

    // Markup of the program's own, ASCII only.
    void append(QLatin1StringView text)
    {
        // Each Latin-1 byte is widened to two bytes, itself and a zero, straight into the buffer,
        // with no QString made in between.
        const char* from = text.data();
        qsizetype left = text.size();
        while (left > 0) {
            // Flushes when fewer than two bytes are free, since one character needs two; a failed
            // flush drops the rest of this text, and ok() then reports false.
            if (m_used + 2 > kFlushBytes && !flush())
                return;
            // How many characters fit in the free space, for example 262140 bytes used out of
            // 262144 leaves room for 2 characters, so a longer text is written across several
            // rounds of the loop.
            const qsizetype count = qMin(left, (kFlushBytes - m_used) / 2);
            char* to = m_buffer.get() + m_used;
            for (qsizetype i = 0; i < count; ++i) {
                *to++ = from[i];
                *to++ = 0;
            }
            m_used += count * 2;
            from += count;
            left -= count;
        }
    }

    // Hands the buffered bytes to the device and empties the buffer; after one short write m_ok
    // stays false and later flushes write nothing, so the caller checks the result of the last
    // one.
    bool flush()
    {
        // A write counts only when the device takes every byte; a partial write is treated as
        // failure.
        if (m_used > 0 && m_ok)
            m_ok = m_out.write(m_buffer.get(), m_used) == m_used;
        m_used = 0;
        return m_ok;
    }

    bool ok() const { return m_ok; }

private:
    // Bytes already in UTF-16LE: buffered, or flushed first when they would overflow the buffer,
    // so the order of pieces in the file is kept.
    void put(const char* data, qsizetype size)
    {
        // An empty text may have no storage at all.
        if (size <= 0)
            return;
        if (m_used + size > kFlushBytes && !flush())
            return;
        // A piece larger than the whole buffer goes straight to the device once the buffer has
        // been flushed just before, which again keeps the order.
        if (size > kFlushBytes) {
            m_ok = m_out.write(data, size) == size;
            return;
        }
        std::memcpy(m_buffer.get() + m_used, data, size_t(size));
        m_used += size;
    }

    QIODevice& m_out;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_used = 0;
    bool m_ok = true;
};

// One rule written a declaration a line, as the page's style sheet has them.
QString blockRule(const char* selector, std::initializer_list<const char*> declarations)
{
    // Declarations sit on their own lines, indented by 14 spaces, and the closing brace takes the
    // same indent.
    const QString indent(14, QLatin1Char(' '));
    QString rule = QString::fromLatin1(selector) + QStringLiteral(" {") + kCrLf;
    for (const char* declaration : declarations)
        rule += indent + QString::fromLatin1(declaration) + kCrLf;
    return rule + indent + QStringLiteral("}") + kCrLf;
}

QString lineRule(const char* rule)
{
    // A one-line rule ends with a space and then the line end, the same as the page's other rules.
    return QString::fromLatin1(rule) + QStringLiteral(" ") + kCrLf;
}

// The name shown for the message's address: its participant's.
QString nameFor(const QELMessagesConversation& conversation, const QELMessageDetail& message)
{
    // The participant whose address matches the message's; none gives an empty name, and senderOf
    // then falls back to other texts.
    const QELMessageParticipant* participant =
        conversation.participantForAddress(message.messageAddress());
    return participant ? participant->name() : QString();
}

// Who wrote the message, for its heading: "Me" for the user's own (in a
// group the message's handle may be another participant's), else the
// participant of its address; in a conversation with one other person a
// received message without an address (WhatsApp's one-to-one chats) is
// theirs.
QString senderOf(const QELMessagesConversation& conversation, const QELMessageDetail& message)
{
    // Own messages are "Me" whatever address they carry, because in a group the handle may belong
    // to someone else.
    if (message.isFromMe())
        return QStringLiteral("Me");
    const QString name = nameFor(conversation, message);
    if (!name.isEmpty())
        return name;
    if (!message.messageAddress().isEmpty())
        return message.messageAddress();
    // Only with exactly one participant can a message with no address be attributed; that
    // participant's name, or their address when the name is empty, is shown.
    if (conversation.participants().size() == 1) {
        const QELMessageParticipant& other = conversation.participants().first();
        return other.name().isEmpty() ? other.address() : other.name();
    }
    return {};
}

} // namespace

QELMessagesHTMLGenerator::QELMessagesHTMLGenerator() = default;
QELMessagesHTMLGenerator::~QELMessagesHTMLGenerator() = default;

// The date range is read and set under m_mutex, so another thread may set it while pages are made;
// start and end are locked separately, so one call may read them from two settings.
QDateTime QELMessagesHTMLGenerator::startDate() const
{
    std::lock_guard lock(m_mutex);
    return m_startDate;
}

void QELMessagesHTMLGenerator::setStartDate(const QDateTime& date)
{
    std::lock_guard lock(m_mutex);
    m_startDate = date;
}

QDateTime QELMessagesHTMLGenerator::endDate() const
{
    std::lock_guard lock(m_mutex);
    return m_endDate;
}

void QELMessagesHTMLGenerator::setEndDate(const QDateTime& date)
{
    std::lock_guard lock(m_mutex);
    m_endDate = date;
}

QString QELMessagesHTMLGenerator::temporaryFolder() const
{
    // An empty folder of the generator's own falls back to the program's temporary folder.
    return m_temporaryFolder.isEmpty() ? Locations::temporaryFolder() : m_temporaryFolder;
}

QUrl QELMessagesHTMLGenerator::baseURL() const
{
    // The trailing slash makes relative links in a shown page, such as those into "files", resolve
    // inside the shown pages' folder.
    return QUrl::fromLocalFile(temporaryFolder() + QLatin1Char('/') + kShownPagesFolder
                               + QLatin1Char('/'));
}

// A counter and not a flag: a page compares it with its value at start, so a cancel stops the
// pages in progress and leaves later ones unaffected.
void QELMessagesHTMLGenerator::cancel() { ++m_cancels; }

void QELMessagesHTMLGenerator::setLocale(const QLocale& locale)
{
    // The cached day and time texts depend on the locale, so they are dropped and momentTexts()
    // builds them again with the new one.
    m_locale = locale;
    m_momentTexts.reset();
}

void QELMessagesHTMLGenerator::setTimeZone(const QTimeZone& zone)
{
    // Likewise for the zone the times are shown in.
    m_timeZone = zone;
    m_momentTexts.reset();
}

LocaleTime::DayAndTimeTexts& QELMessagesHTMLGenerator::momentTexts()
{
    // Built on first use with the locale's long date format and its short time format, and kept
    // until the locale or zone changes.
    if (!m_momentTexts)
        m_momentTexts = std::make_unique<LocaleTime::DayAndTimeTexts>(
            m_locale, m_timeZone, m_locale.dateFormat(QLocale::LongFormat),
            LocaleTime::shortTimeFormat(m_locale));
    return *m_momentTexts;
}

QDateTime QELMessagesHTMLGenerator::shown(const QDateTime& time) const
{
    if (!time.isValid())
        return time;
    // An invalid time stays invalid; with no zone set, the machine's local time is used.
    return m_timeZone ? time.toTimeZone(*m_timeZone) : time.toLocalTime();
}

QString QELMessagesHTMLGenerator::rangeText(const QDateTime& date) const
{
    return m_locale.toString(shown(date).date(), kRangeFormat);
}

// The title is followed by the range in parentheses, "start - end", when both ends are set;
// otherwise the title alone, which SafePath's namer later makes into a free file name.
QString QELMessagesHTMLGenerator::fileStemForTitle(const QString& title) const
{
    const QDateTime start = startDate();
    const QDateTime end = endDate();
    if (start.isValid() && end.isValid())
        return QStringLiteral("%1 (%2 - %3)").arg(title, rangeText(start), rangeText(end));
    return title;
}

QString QELMessagesHTMLGenerator::_styles()
{
    // Built once on first call; the static's initialization is thread-safe in C++, and every page
    // shares the same text.
    static const QString styles = [] {
        QString sheet = QStringLiteral("<STYLE type='text/css'>") + kCrLf;
        sheet += blockRule("body",
                           {"margin:10;", "font-family: Verdana, Geneva, sans-serif;",
                            "font-size: 12px;", "text-align: left;", "line-height: 20px;",
                            "background-color:ffffff;"});
        sheet += blockRule("h1",
                           {"font-family: Verdana, Geneva, sans-serif;", "font-weight:600;",
                            "font-size:16px;", "line-height: normal;", "margin-bottom:5px;"});
        sheet += QStringLiteral(
                     ".messageinfo{font-size:10px; color:#000;margin-bottom:2px; padding:0px 0px "
                     "0px 15px;}")
            + kCrLf;
        sheet += lineRule(".messageinfo.sent{text-align:left; margin-left:20%;}");
        sheet += lineRule(".messageinfo.receive{margin-left:20px;}");
        sheet += lineRule(
            ".message {position:relative;padding:15px;background:#075698; "
            "-webkit-border-radius:10px;-moz-border-radius:10px;border-radius:10px;background:#"
            "BFF343;margin-left:20%;margin-right:20px;margin-bottom:20px;}");
        // A long word or address breaks inside its bubble rather than
        // running out of it.
        sheet += lineRule(".message {overflow-wrap:anywhere; word-wrap:break-word;}");
        sheet += lineRule(".message img, .message video {max-width:100%;}");
        // Received bubbles sit on the left with a grey background, overriding the base .message
        // margins and colour.
        sheet += lineRule(".message.receive {margin-left:40px;background:#e5e4e4;margin-left:20px;"
                          "margin-right:20%; border: 1px solid #e5e4e4;}");
        sheet += lineRule(".message.sent {margin-left:20%;margin-right:20px; border:1px solid "
                          "#BFF343;}");
        sheet += lineRule(".message.sent.sms {background:#BFF343; border:1px solid #BFF343;}");
        sheet +=
            lineRule(".message.sent.imessage {background:#98c7ff; border: 1px solid #98c7ff;}");
        // The bubble's tail is a zero-size box whose coloured borders draw a triangle; the sent
        // and receive rules that follow move it to the bubble's side and recolour it.
        sheet += lineRule(".message:after {content:\"\";position:absolute;bottom:-20px; left:50px; "
                          "border-width:20px 0 0 20px; border-style:solid;border-color:#BFF343 "
                          "transparent;display:block;width:0;}");
        sheet += lineRule(".message.receive:after {top:16px;left:-20px;bottom:auto;border-width:"
                          "15px 20px 0 0;border-color:transparent #e5e4e4;}");
        sheet += lineRule(".message.sent:after {top:16px;right:-20px; bottom:auto;left:auto;"
                          "border-width:15px 0 0 20px; border-color:transparent #BFF343;}");
        sheet += lineRule(".message.sent.imessage:after {border-color:transparent #98c7ff;}");
        sheet += lineRule(".noMessagesInDateRange {background-color: #DDD;padding: 20px;"
                          "margin-left: auto; margin-right: auto;margin-top:50px;width: 80%;"
                          "text-align:center;}");
        sheet += blockRule(".pageIndex", {"padding:2px;", "width:100%;"});
        sheet += blockRule(".dateStamp",
                           {"text-align:center;", "color:gray;", "font-size:10px;",
                            "border-bottom: 1px solid gray;", "margin: 40px 0px 20px 0px;",
                            "width:50%;"});
        return sheet + QStringLiteral("</STYLE>") + kCrLf;
    }();
    return styles;
}

// The header starts the document: the meta line, the style sheet, the title heading, the message
// count, any page index, and the range line only when both ends are set.
QString QELMessagesHTMLGenerator::
    _htmlHeaderForConversationWithWithTotalMessageCountWithPageIndexCode(
        const QString& title, quint64 count, const QString& pageIndexCode) const
{
    QString header = QStringLiteral("<HTML>") + kCrLf + QStringLiteral("<HEAD>") + kCrLf;
    // The file is UTF-16 with its mark, and says so.
    header += QStringLiteral(
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\" />");
    header += _styles() + QStringLiteral("</HEAD>") + kCrLf;
    // The title is escaped before going into the localized heading, so a title containing markup
    // is shown as text.
    header += QStringLiteral("<BODY>") + kCrLf + QStringLiteral("<H1>")
        + L("CONVERSATIONWITH").arg(TextEscaping::htmlText(title)) + QStringLiteral("</H1>")
        + kCrLf;
    header += Ln("CONTAINSXMESSAGES", count);
    header += pageIndexCode;
    const QDateTime start = startDate();
    const QDateTime end = endDate();
    if (start.isValid() && end.isValid())
        header += QStringLiteral("<br/>") + kCrLf
            + L("SHOWINGMESSAGESBETWEENDATES")
                  .arg(TextEscaping::htmlText(rangeText(start)),
                       TextEscaping::htmlText(rangeText(end)));
    return header + kCrLf + QStringLiteral("<hr size=1 noshade/>");
}

// The credit line with the maker's link is written only in the copy form; a shown page ends with
// just the rule and the closing tags.
QString QELMessagesHTMLGenerator::_htmlFooter(bool exportForm)
{
    QString footer = QStringLiteral("<hr size=1 noshade/>") + kCrLf;
    if (exportForm)
        footer += QStringLiteral("<small>") + TextEscaping::htmlText(L("PRODUCEDBY"))
            + QStringLiteral(" <a href=\"")
            + TextEscaping::htmlAttribute(ProductInfo::makerHomePage()) + QStringLiteral("\">")
            + TextEscaping::htmlText(ProductInfo::name()) + QStringLiteral("</a></small>") + kCrLf;
    return footer + QStringLiteral("</BODY>") + kCrLf + QStringLiteral("</HTML>");
}

// Page 1 links to the stem's own file and page i to stem_i, for example 3 pages gives stem.html,
// stem_2.html and stem_3.html.
QString QELMessagesHTMLGenerator::_generatePageIndexWithNumberOfPagesConversationName(
    int pages, const QString& stem)
{
    QString index = QStringLiteral("<div class='pageIndex'>%1 : ").arg(L("PAGES")) + kCrLf;
    for (int i = 1; i <= pages; ++i) {
        const QString target =
            (i == 1 ? stem : QStringLiteral("%1_%2").arg(stem).arg(i)) + QStringLiteral(".html");
        index += QStringLiteral("<a href='%1'>%2</a>&nbsp;")
                     .arg(MessagesAttachmentFiles::relativeUrlAttribute(target))
                     .arg(i)
            + kCrLf;
    }
    return index + QStringLiteral("</div>") + kCrLf;
}

// Conversation type 0 gets the SMS and iMessage formatter; any other type gets the WhatsApp one.
std::unique_ptr<QELMessagesHTMLFormatterProtocol> QELMessagesHTMLGenerator::makeFormatter(
    const QELMessagesConversation& conversation) const
{
    if (conversation.conversationType() == 0)
        return std::make_unique<QELMessageHTMLFormatter>();
    return std::make_unique<QELMessagesWhatsAppHTMLFormatter>();
}

QStringList QELMessagesHTMLGenerator::generateHTMLForConversationWithMessagesUseDeviceBackup(
    const QELMessagesConversation& conversation, const QList<QELMessageDetail>& messages,
    BackupFileSource* backup)
{
    return generate(conversation, messages, backup, QString(), QString());
}

QStringList QELMessagesHTMLGenerator::generateHTMLForConversationWithMessagesUseViewDatapath(
    const QELMessagesConversation& conversation, const QList<QELMessageDetail>& messages,
    const QString& viewDataPath)
{
    return generate(conversation, messages, nullptr, viewDataPath, QString());
}

QStringList QELMessagesHTMLGenerator::
    generateHTMLForConversationWithMessagesUseDeviceBackupToFilePath(
        const QELMessagesConversation& conversation, const QList<QELMessageDetail>& messages,
        BackupFileSource* backup, const QString& folder)
{
    // An empty folder returns nothing rather than passing an empty exportFolder, which generate()
    // would take as the shown form.
    if (folder.isEmpty())
        return {};
    return generate(conversation, messages, backup, QString(), folder);
}

QStringList QELMessagesHTMLGenerator::
    generateHTMLForConversationWithMessagesUseViewDataPathToFilePath(
        const QELMessagesConversation& conversation, const QList<QELMessageDetail>& messages,
        const QString& viewDataPath, const QString& folder)
{
    if (folder.isEmpty())
        return {};
    return generate(conversation, messages, nullptr, viewDataPath, folder);
}

// Sets up one formatter per page and passes it to the writer; with a view data path, a folder
// source replaces the backup for the whole call.
QStringList QELMessagesHTMLGenerator::generate(const QELMessagesConversation& conversation,
                                               const QList<QELMessageDetail>& messages,
                                               BackupFileSource* backup,
                                               const QString& viewDataPath,
                                               const QString& exportFolder)
{
    // A folder of extracted files answers for its attachments as a backup would.
    std::unique_ptr<FolderBackupFileSource> folderSource;
    if (!viewDataPath.isEmpty()) {
        // folderSource owns the source and lives until generate() returns, so the formatter's raw
        // backup pointer stays valid during the whole write.
        folderSource = std::make_unique<FolderBackupFileSource>(viewDataPath);
        backup = folderSource.get();
    }
    std::unique_ptr<QELMessagesHTMLFormatterProtocol> formatter = makeFormatter(conversation);
    formatter->setIOSVersion(m_iOSVersion);
    formatter->setBackup(backup);
    if (!viewDataPath.isEmpty())
        formatter->setViewDataPath(viewDataPath);
    formatter->setTemporaryFolder(temporaryFolder());
    // Attachments of a shown page go to temp/message_temp/files, the folder baseURL() resolves
    // relative links against.
    formatter->setAttachmentFolder(temporaryFolder() + QLatin1Char('/') + kShownPagesFolder
                                   + QLatin1Char('/') + kShownAttachmentsFolder);
    return _generateHTMLForConversationWithMessagesUseMessageFormatter(conversation, messages,
                                                                       *formatter, exportFolder);
}

QStringList QELMessagesHTMLGenerator::_generateHTMLForConversationWithMessagesUseMessageFormatter(
    const QELMessagesConversation& conversation, const QList<QELMessageDetail>& messages,
    QELMessagesHTMLFormatterProtocol& formatter, const QString& exportFolder)
{
    // Any cancel counted after this moment stops this page.
    const quint64 cancelsAtStart = m_cancels.load();
    // Cleared before any early return, so a page that gives up does not report the previous page's
    // attachment cause.
    m_attachmentFailure.clear();
    const bool exportForm = !exportFolder.isEmpty();
    const QString temporary = temporaryFolder();
    // A shown page needs the temporary folder; with none, nothing is made.
    if (!exportForm && temporary.isEmpty())
        return {};
    const QString base =
        exportForm ? exportFolder : temporary + QLatin1Char('/') + kShownPagesFolder;
    if (!QDir().mkpath(base)) {
        qCWarning(lcOrvane).noquote() << "Messages: the folder of the page cannot be made:" << base;
        return {};
    }
    const QString title = conversation.title();
    SafePath::UniqueNamer namer(base, SafePath::Numbering::Parenthesised,
                                SafePath::Taken::InFolder);
    // A title such as "../x" makes no hidden file: the naming rule sees to it.
    const QString stem = fileStemForTitle(title);
    QString path = namer.claimPath(stem, QStringLiteral("html"), QStringLiteral("Conversation"));
    // Two conversations with one person (SMS and WhatsApp) share a title: the
    // second names its service rather than a number that tells nothing.
    if (exportForm && !path.isEmpty()) {
        // Non-zero type is WhatsApp; of type 0, conversations marked as iMessage are named so, and
        // the rest SMS.
        const QString service = conversation.conversationType() != 0 ? QStringLiteral("WhatsApp")
            : conversation.isIMessage()                              ? QStringLiteral("iMessage")
                                                                     : QStringLiteral("SMS");
        // m_serviceOfStem remembers, for the generator's life, which service first took each stem;
        // a later conversation of the same stem but another service gives back its claimed path
        // and takes "stem (Service)", for example a WhatsApp "X" after an SMS "X" becomes "X
        // (WhatsApp)".
        const auto first = m_serviceOfStem.constFind(stem);
        if (first == m_serviceOfStem.constEnd()) {
            m_serviceOfStem.insert(stem, service);
        } else if (*first != service) {
            namer.release(path);
            path = namer.claimPath(QStringLiteral("%1 (%2)").arg(stem, service),
                                   QStringLiteral("html"), QStringLiteral("Conversation"));
        }
    }
    // No free name could be claimed, so no page is written.
    if (path.isEmpty())
        return {};

    // Short date format for the stamps between days, unlike the long format of the cached texts.
    const QString dayFormat = m_locale.dateFormat(QLocale::ShortFormat);
    const bool sms = conversation.conversationType() == 0;
    const double total = double(messages.size());
    const QString received = TextEscaping::htmlText(L("RECEIVELABEL"));

    bool cancelled = false;
    // Called by the writer with the file's device; returning false with a cause abandons the file,
    // so nothing appears under the page's name.
    auto produce = [&](QIODevice& out, QString* error) {
        PageWriter page(out);
        // Cleared on each run of produce, so the notice at the end counts only this page.
        formatter.clearAttachmentFailures();
        page.byteOrderMark();
        page.append(_htmlHeaderForConversationWithWithTotalMessageCountWithPageIndexCode(
            title, quint64(messages.size()), QString()));
        double counter = 0;
        bool hasPrevious = false;
        QDate previousDay;
        LocaleTime::DayAndTimeTexts& times = momentTexts();
        times.rereadLocalZone();
        // A run of messages with one time text shares its escaped form.
        QString unescapedTime;
        QString shownTime;
        for (const QELMessageDetail& message : messages) {
            // Stops either on this generator's cancel or on the program-wide copy cancel; the
            // cancelled flag keeps the failure out of the log.
            if (m_cancels.load() != cancelsAtStart || CopyFailures::cancelRequested()) {
                CopyFailures::note(CopyFailure::Cancelled);
                cancelled = true;
                *error = QStringLiteral("cancelled");
                return false;
            }
            counter += 1.0;
            if (m_delegate)
                m_delegate->OnHTMLGeneratorProgressOf(counter, total);
            // An invalid day means the message has no usable time: no time text is shown and no
            // day stamp is drawn.
            const LocaleTime::DayAndTimeTexts::Shown time = times.shown(message.time());
            const bool timed = time.day.isValid();
            if (timed) {
                // Escaping is redone only when the text changes, so a run of messages with the
                // same time text shares one escaped string.
                if (time.text != unescapedTime) {
                    unescapedTime = time.text;
                    shownTime = TextEscaping::htmlText(time.text);
                }
                // No stamp before the first message; between messages, one where the day changes,
                // for example an untimed message followed by a timed one gets a stamp, because the
                // untimed message's day was invalid.
                if (hasPrevious && time.day != previousDay) {
                    page.append("<center><div class=\"dateStamp\">"_L1);
                    page.append(TextEscaping::htmlText(m_locale.toString(time.day, dayFormat)));
                    page.append("</div></center>"_L1);
                }
            }
            hasPrevious = true;
            previousDay = time.day;

            const QString name = senderOf(conversation, message);
            // iMessage marking applies only to type 0 conversations; an unknown isMadrid counts as
            // SMS.
            const bool iMessage = sms && message.isMadrid().value_or(false);
            // " <time> - (iMessage)", " <time> - (SMS)" or " <time> - WhatsApp".
            const auto service = [&] {
                page.append(" "_L1);
                if (timed)
                    page.append(shownTime);
                page.append(!sms           ? " - WhatsApp"_L1
                                : iMessage ? " -  (iMessage)"_L1
                                           : " -  (SMS)"_L1);
            };
            // Direction 1 is laid out as sent, any other value as received.
            if (message.direction() == 1) {
                page.append("<div class='messageinfo sent'>"_L1);
                if (!name.isEmpty()) {
                    page.append(TextEscaping::htmlText(name));
                    page.append(" -"_L1);
                }
                service();
                page.append(iMessage ? "</div><div class='message sent imessage'>"_L1
                                     : "</div><div class='message sent'>"_L1);
            } else {
                page.append("<div class='messageinfo receive'>\r\n"_L1);
                page.append(received);
                if (!name.isEmpty()) {
                    page.append(" - "_L1);
                    page.append(TextEscaping::htmlText(name));
                    page.append(" -"_L1);
                }
                service();
                page.append("</div>\r\n<div class='message receive'>\r\n"_L1);
            }
            // An unsent mark takes precedence over any content; messages with pieces go through
            // the formatter, and plain text is escaped with its line breaks kept.
            if (message.isUnsent())
                page.append("<i class='unsent'>This message was unsent.</i>"_L1);
            else if (message.containsMessagePieces())
                page.append(formatter.formatHTMLForMessageForDestinationAndSelectedTextIsCopyFormat(
                    message, exportFolder, QString(), exportForm));
            else
                page.append(MessagesAttachmentFiles::htmlTextWithLineBreaks(message.message()));
            page.append("</div>\r\n"_L1);
            // After a failed write the rest is skipped; the flush at the end reports it as the
            // page's error.
            if (!page.ok())
                break;
        }
        // An empty list still makes a whole page, with a notice about the date range in place of
        // messages.
        if (messages.isEmpty()) {
            page.append(QStringLiteral(" <div class=\"noMessagesInDateRange\">") + kCrLf);
            page.append(QStringLiteral(" <strong>"));
            page.append(TextEscaping::htmlText(L("NOMESSAGESINSELECTEDDATES")));
            page.append(QStringLiteral(" </strong>"));
            page.append(QStringLiteral(" <p>") + kCrLf);
            page.append(TextEscaping::htmlText(L("NOMESSAGESCLICKSELECTDATES")));
            page.append(QStringLiteral(" </p>") + kCrLf);
            page.append(QStringLiteral(" </div>") + kCrLf);
            page.append(QStringLiteral("<br/><br/>"));
        }
        // Attachments that could not be copied out: the cause, once.
        if (formatter.attachmentsNotHad() > 0)
            page.append(QStringLiteral("<p class=\"attachmentsNotHad\"><i>%1</i></p>")
                            .arg(TextEscaping::htmlText(L("ATTACHMENTSNOTHAD")
                                                            .arg(formatter.attachmentsNotHad())
                                                            .arg(formatter.attachmentFailure())))
                        + kCrLf);
        page.append(_htmlFooter(exportForm));
        // A page is written with every attachment it meant to put beside
        // it, or not at all: never under its name with a picture missing
        // that the disk would not take.
        if (exportForm) {
            // CopyFailures was cleared before this write, so any failure here came from this
            // page's attachments; a cancel is not counted as a write failure.
            const CopyFailure attachment = CopyFailures::last();
            if (attachment != CopyFailure::None && attachment != CopyFailure::Cancelled) {
                *error = QStringLiteral("an attachment could not be written: ")
                    + QELCopyEndMessage::reasonText(attachment);
                return false;
            }
        }
        // The last flush decides the result: any earlier short write also makes it false, and the
        // device's own error text becomes the cause.
        if (!page.flush()) {
            *error = QStringLiteral("the page could not be written: ") + out.errorString();
            return false;
        }
        return true;
    };
    QString error;
    // The attachments this page puts beside it go again when it is not written.
    MessagesAttachmentFiles::PlacedFiles placed;
    // What the page meets on the disk is its own.
    if (exportForm)
        CopyFailures::clear();
    // A copy-form page goes through the batch when one is set; shown pages and unbatched exports
    // are written atomically on their own.
    const bool written = exportForm && m_batch ? m_batch->write(path, produce, &error)
                                               : writeFileAtomically(path, produce, &error);
    // Only copy-form pages put attachments beside them, so only they have files to take away
    // again.
    if (!written && exportForm)
        placed.removeAll();
    // The first attachment cause is kept for the caller whether or not the page was written.
    m_attachmentFailure = formatter.attachmentFailure();
    if (!written) {
        // A cancelled page is not logged as a failure.
        if (!cancelled)
            qCWarning(lcOrvane).noquote()
                << "Messages: a conversation page could not be written to" << path << ":" << error;
        return {};
    }
    // One page per conversation: the list holds only its path.
    return {path};
}
