// SPDX-License-Identifier: GPL-3.0-or-later
// What a message's bubble holds: texts, and attachments fetched from the
// backup, shown from the page's folder or copied beside a copied page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "MessagesPageSupport.h"
#include "PhotosTestSupport.h"
#include "QELMessageHTMLFormatter.h"
#include "QELMessagesWhatsAppHTMLFormatter.h"
#include "QtPrinters.h"

using namespace MessagesTest;

namespace {

// Backup domains the fake source files attachments under: SMS attachments, WhatsApp's app
// container and its shared group container.
const QString kMedia = QStringLiteral("MediaDomain");
const QString kWhatsApp = QStringLiteral("AppDomain-net.whatsapp.WhatsApp");
const QString kShared = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");

// Builds a message from its pieces and text; the text defaults to empty.
QELMessageDetail withParts(const QList<QELMessagePiece>& pieces, const QString& text = QString())
{
    QELMessageDetail m;
    m.setMessage(text);
    m.setMessagePieces(pieces);
    return m;
}

// Builds a piece of the given type at the given backup location.
QELMessagePiece part(const char* type, const QString& location)
{
    return QELMessagePiece(QString::fromLatin1(type), 0, location);
}

// Both formatters share one fake backup, one temporary folder and one shown-files folder, which
// lies inside the temporary folder.
class Formatters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(temporary());
        QDir().mkpath(shownFiles());
        QDir().mkpath(destination());
        // Both formatters are set up through the common protocol, so any difference in the tests
        // comes from the formatter, not from its setup.
        for (QELMessagesHTMLFormatterProtocol* f :
             std::initializer_list<QELMessagesHTMLFormatterProtocol*>{&m_sms, &m_whatsApp}) {
            f->setBackup(&m_source);
            f->setTemporaryFolder(temporary());
            f->setAttachmentFolder(shownFiles());
        }
    }
    QString temporary() const { return m_dir.filePath(QStringLiteral("tmp")); }
    QString shownFiles() const { return m_dir.filePath(QStringLiteral("tmp/message_temp/files")); }
    QString destination() const { return m_dir.filePath(QStringLiteral("export")); }
    // FullyEncoded percent-encodes spaces and the like, matching the file URLs the formatter
    // writes for shown attachments.
    QString shownUrl(const QString& name) const
    {
        return QUrl::fromLocalFile(shownFiles() + QLatin1Char('/') + name)
            .toString(QUrl::FullyEncoded);
    }
    // Without copy the destination is empty, and attachments are shown by file URL from
    // shownFiles. With copy they are written into destination() and referred to by bare, relative
    // name.
    QString sms(const QELMessageDetail& m, bool copy)
    {
        return m_sms.formatHTMLForMessageForDestinationAndSelectedTextIsCopyFormat(
            m, copy ? destination() : QString(), QString(), copy);
    }
    QString whatsApp(const QELMessageDetail& m, bool copy)
    {
        return m_whatsApp.formatHTMLForMessageForDestinationAndSelectedTextIsCopyFormat(
            m, copy ? destination() : QString(), QString(), copy);
    }
    QStringList exported() const { return QDir(destination()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir m_dir;
    // Declared after m_dir so that m_dir is already constructed when its path is taken here;
    // reordering the members would break this initializer.
    FakeAttachmentSource m_source{m_dir.filePath(QStringLiteral("backup-copies"))};
    QELMessageHTMLFormatter m_sms;
    QELMessagesWhatsAppHTMLFormatter m_whatsApp;
};

TEST_F(Formatters, SubjectAndTextsAreEscapedWithTheirLineBreaks)
{
    // U+FFFC marks where an attachment sat in the text.
    QELMessageDetail m = withParts({part("text", QStringLiteral("a < b &\nc") + QChar(0xFFFC))});
    m.setSubject(QStringLiteral("<Re>"));
    // The subject is escaped and bolded. The text is escaped, its newline becomes <br/>, U+FFFC is
    // dropped and the bubble ends in \r\n. Text alone makes no backup lookup.
    EXPECT_EQ(sms(m, false), QStringLiteral("<B>&lt;Re&gt;</B><BR/>a &lt; b &amp;<br/>c\r\n"));
    EXPECT_TRUE(m_source.lookups().isEmpty());
}

TEST_F(Formatters, AnMmsPictureIsLookedUpBelowTheHomeFolderAndCopiedBesideTheCopiedPage)
{
    const QByteArray jpeg = PhotosTest::jpegBytes(QSize(8, 8), Qt::red);
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/ab/12/IMG_0001.JPG"), jpeg);
    // The home-relative "~/" form and the absolute /var/mobile form resolve to the same
    // MediaDomain path.
    for (const char* location : {"~/Library/SMS/Attachments/ab/12/IMG_0001.JPG",
                                 "/var/mobile/Library/SMS/Attachments/ab/12/IMG_0001.JPG"}) {
        SCOPED_TRACE(location);
        const QString html =
            sms(withParts({part("image/jpeg", QString::fromLatin1(location))}), true);
        // An upper-case ".JPG" is the JPEG's extension: no second one.
        EXPECT_EQ(html,
                  QStringLiteral("<br/><a href='IMG_0001.JPG' border=0><img "
                                 "src='IMG_0001.JPG' width='179px'/></a>\r\n<br/>\r\n"));
        // The fake source records each lookup as "domain|path".
        EXPECT_EQ(m_source.lookups().last(),
                  QStringLiteral("MediaDomain|Library/SMS/Attachments/ab/12/IMG_0001.JPG"));
    }
    // The second copy found the same picture there and took no new name.
    EXPECT_EQ(exported(), QStringList{"IMG_0001.JPG"});
    EXPECT_EQ(fileBytes(destination() + QStringLiteral("/IMG_0001.JPG")), jpeg);
}

// The parts of an MMS message of iOS 5 and earlier are named by their message
// and part in sms.db; the backup keeps them in folders below Library/SMS/Parts,
// where each is found by that name (or, as with a PNG part named without its
// extension, by its stem) in MediaDomain or HomeDomain. A part the backup
// lacks is said under the name the sender gave it.
TEST_F(Formatters, AnOldMmsPartIsFoundBelowTheSmsPartsFolder)
{
    const QByteArray jpeg = PhotosTest::jpegBytes(QSize(8, 8), Qt::red);
    QByteArray png;
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    }
    m_source.add(kMedia, QStringLiteral("Library/SMS/Parts/8f/12/42-3.jpg"), jpeg);
    m_source.add(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/Parts/a1/07/42-4.png"),
                 png);
    // Another folder's file of the same name is no part.
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/43-1.jpg"), jpeg);
    // The bubble names the copied file by its stored name (42-3.jpg), not by the name the sender
    // gave. The PNG stored without an extension ("42-4") is found by its stem and copied as
    // 42-4.png.
    QELMessagePiece picture = part("image/jpeg", QStringLiteral("42-3.jpg"));
    picture.setName(QStringLiteral("IMG_0042.jpg"));
    QELMessagePiece drawing = part("image/png", QStringLiteral("42-4"));
    // Its file exists only under Library/SMS/Attachments, so it is reported as missing under its
    // given name IMG_0043.jpg.
    QELMessagePiece gone = part("image/jpeg", QStringLiteral("43-1.jpg"));
    gone.setName(QStringLiteral("IMG_0043.jpg"));
    const QString html = sms(withParts({picture, drawing, gone}), true);
    EXPECT_EQ(html,
              QStringLiteral("<br/><a href='42-3.jpg' border=0><img src='42-3.jpg' "
                             "width='179px'/></a>\r\n<br/>\r\n"
                             "<br/><a href='42-4.png' border=0><img src='42-4.png' "
                             "width='179px'/></a>\r\n<br/>\r\n"
                             "<br/><i>Picture not in the backup: IMG_0043.jpg</i><br/>\r\n"));
    EXPECT_EQ(exported(), (QStringList{"42-3.jpg", "42-4.png"}));
    EXPECT_EQ(fileBytes(destination() + QStringLiteral("/42-3.jpg")), jpeg);
    EXPECT_EQ(fileBytes(destination() + QStringLiteral("/42-4.png")), png);
    EXPECT_TRUE(
        m_source.lookups().contains(QStringLiteral("HomeDomain|Library/SMS/Parts/a1/07/42-4.png")));
    // The domains are listed once for the page, not once per part.
    EXPECT_EQ(m_source.lookups().count(QStringLiteral("MediaDomain|*")), 1);
}

// An attachment whose record is gone from the database (its row, or its
// table) is said in the bubble, never left out, and looked up nowhere.
TEST_F(Formatters, AnAttachmentWhoseRecordIsGoneIsSaid)
{
    // A piece marked as having no record needs no location. Without a name the notice ends after
    // "database"; with a name it gains ": name".
    QELMessagePiece gone;
    gone.setMissingRecord(true);
    EXPECT_EQ(sms(withParts({part("text", QStringLiteral("look")), gone}), false),
              QStringLiteral("look\r\n<br/><i>Attachment not found in the messages "
                             "database</i><br/>\r\n"));
    gone.setName(QStringLiteral("IMG_7.HEIC"));
    EXPECT_EQ(sms(withParts({gone}), true),
              QStringLiteral("<br/><i>Attachment not found in the messages database: "
                             "IMG_7.HEIC</i><br/>\r\n"));
    EXPECT_TRUE(m_source.lookups().isEmpty());
    // A missing record does not count toward attachmentsNotHad.
    EXPECT_EQ(m_sms.attachmentsNotHad(), 0);
}

// A copied attachment is the user's file: the mode the umask gives (the
// backup's copy is private) and the message's time, as a photo's copy has
// its capture date; for both services.
TEST_F(Formatters, ACopiedAttachmentHasTheUsersModeAndTheMessagesTime)
{
    // The umask of 022 makes 0644 the expected mode; the earlier mask is restored once both
    // formatters have run.
    const mode_t before = ::umask(022);
    const QDateTime sent(QDate(2023, 7, 14), QTime(10, 30), Qt::UTC);
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/ab/IMG_2041.JPG"),
                 PhotosTest::jpegBytes(QSize(8, 8), Qt::red));
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/ab/Voice.caf"), "caf!");
    m_source.add(kShared, QStringLiteral("Message/Media/1@s.whatsapp.net/w.jpeg"),
                 PhotosTest::jpegBytes(QSize(8, 8), Qt::blue));
    // What the backup tool extracts is its own: readable by the owner alone.
    for (QDirIterator it(m_dir.filePath(QStringLiteral("backup-copies")), QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        ASSERT_EQ(::chmod(QFile::encodeName(it.next()).constData(), 0600), 0);

    QELMessageDetail smsMessage =
        withParts({part("image/jpeg", QStringLiteral("~/Library/SMS/Attachments/ab/IMG_2041.JPG")),
                   part("audio/x-caf", QStringLiteral("~/Library/SMS/Attachments/ab/Voice.caf"))});
    smsMessage.setTime(sent);
    QELMessageDetail whatsAppMessage =
        withParts({part("image", QStringLiteral("/Media/1@s.whatsapp.net/w.jpeg"))});
    // The WhatsApp message is one day later, so each file's time can be told apart from the
    // others.
    whatsAppMessage.setTime(sent.addDays(1));
    sms(smsMessage, true);
    whatsApp(whatsAppMessage, true);
    ::umask(before);

    ASSERT_EQ(exported(), (QStringList{"IMG_2041.JPG", "Voice.caf", "w.jpeg"}));
    for (const auto& [name, time] : {std::pair{QStringLiteral("IMG_2041.JPG"), sent},
                                     std::pair{QStringLiteral("Voice.caf"), sent},
                                     std::pair{QStringLiteral("w.jpeg"), sent.addDays(1)}}) {
        SCOPED_TRACE(name.toStdString());
        struct stat st {};
        ASSERT_EQ(
            ::stat(QFile::encodeName(destination() + QLatin1Char('/') + name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode_t(0644));
        // The modification time must equal the message's time, to the second.
        EXPECT_EQ(qint64(st.st_mtime), time.toSecsSinceEpoch());
    }
}

TEST_F(Formatters, OneNameFromTwoFoldersKeepsBothPictures)
{
    const QByteArray red = PhotosTest::jpegBytes(QSize(8, 8), Qt::red);
    const QByteArray blue = PhotosTest::jpegBytes(QSize(8, 8), Qt::blue);
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/ab/12/IMG_0001.jpg"), red);
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/cd/34/IMG_0001.jpg"), blue);
    const QString first =
        sms(withParts({part("image/jpeg",
                            QStringLiteral("~/Library/SMS/Attachments/ab/12/IMG_0001.jpg"))}),
            true);
    const QString second =
        sms(withParts({part("image/jpeg",
                            QStringLiteral("~/Library/SMS/Attachments/cd/34/IMG_0001.jpg"))}),
            true);
    EXPECT_TRUE(first.contains(QStringLiteral("src='IMG_0001.jpg'")));
    // The second file of the same name gets " (1)" before its extension; in src that is
    // percent-encoded as "%20%281%29".
    EXPECT_TRUE(second.contains(QStringLiteral("src='IMG_0001%20%281%29.jpg'")));
    EXPECT_EQ(exported(), (QStringList{"IMG_0001 (1).jpg", "IMG_0001.jpg"}));
    EXPECT_EQ(fileBytes(destination() + QStringLiteral("/IMG_0001 (1).jpg")), blue);
}

TEST_F(Formatters, AShownJpegIsTurnedUprightByItsOrientation)
{
    struct Case {
        int orientation; // 0: none
        QSize shown;
    };
    // Orientations 6 and 8 turn the picture a quarter turn, so 40x20 is shown as 20x40; 0 (no tag)
    // and 1 keep it as stored.
    const Case cases[] = {{0, {40, 20}}, {1, {40, 20}}, {6, {20, 40}}, {8, {20, 40}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const QString name = QStringLiteral("o%1.jpg").arg(c.orientation);
        const QByteArray bytes = c.orientation
            ? PhotosTest::jpegWithOrientation(QSize(40, 20), c.orientation)
            : PhotosTest::jpegBytes(QSize(40, 20), Qt::gray);
        m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/") + name, bytes);
        const QString html = sms(
            withParts({part("image/jpeg", QStringLiteral("~/Library/SMS/Attachments/") + name)}),
            false);
        EXPECT_EQ(
            html,
            QStringLiteral("<br/><img src='%1' width='179px'/>\r\n<br/>\r\n").arg(shownUrl(name)));
        const QImage shown(shownFiles() + QLatin1Char('/') + name);
        EXPECT_EQ(shown.size(), c.shown);
        // The upright copy is prepared once and kept for the next showing.
        const QStringList prepared = QDir(temporary() + QStringLiteral("/rotateImagesTemp"))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // The count is cumulative over the cases, which share the temporary folder: the untagged
        // picture prepares nothing, and each tagged one, even orientation 1, adds one folder. This
        // check depends on the order of the cases.
        EXPECT_EQ(prepared.size(),
                  c.orientation ? c.orientation == 1 ? 1
                          : c.orientation == 6       ? 2
                                                     : 3
                                : 0);
    }
    // A picture that does not decode is shown as it is.
    EXPECT_EQ(m_sms._rotateImage(QStringLiteral("/nonexistent.jpg")),
              QStringLiteral("/nonexistent.jpg"));
}

TEST_F(Formatters, AHeicPictureIsShownAsAJpegLinkedToTheOriginal)
{
    const QByteArray heic = PhotosTest::heicBytes(QSize(32, 16));
    ASSERT_FALSE(heic.isEmpty());
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/4f/IMG_2041.HEIC"), heic);
    const QString html =
        sms(withParts(
                {part("image/heic", QStringLiteral("~/Library/SMS/Attachments/4f/IMG_2041.HEIC"))}),
            true);
    // The HEIC original is copied under its own name and linked. A JPEG rendition, named by
    // appending ".jpg", is what the img shows, at the original's 32x16.
    EXPECT_EQ(html,
              QStringLiteral("<br/><a href='IMG_2041.HEIC' border=0><img src='IMG_2041.HEIC.jpg' "
                             "width='179px'/></a>\r\n<br/>\r\n"));
    EXPECT_EQ(exported(), (QStringList{"IMG_2041.HEIC", "IMG_2041.HEIC.jpg"}));
    EXPECT_EQ(fileBytes(destination() + QStringLiteral("/IMG_2041.HEIC")), heic);
    EXPECT_EQ(QImage(destination() + QStringLiteral("/IMG_2041.HEIC.jpg")).size(), QSize(32, 16));
}

TEST_F(Formatters, VideosAndOtherFilesByTheirType)
{
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/clip.mov"), "mov");
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/clip.3gp"), "3gp");
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/Quarterly review.pdf"), "pdf");
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/IMG_0042.MP4"), "mp4");
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/Audio Message.caf"), "caf");
    m_source.add(kMedia, QStringLiteral("Library/SMS/Attachments/voice.amr"), "amr");
    struct Case {
        const char* type;
        const char* location;
        bool copy;
        QString html;
    };
    const QString video =
        QStringLiteral("<br/><video src='%1' width='220px' controls preload='metadata'></video>"
                       "<br/>\r\n");
    const QString audio =
        QStringLiteral("<br/><audio src='%1' controls preload='metadata'></audio><br/>\r\n");
    // Every film plays in the page and in its copy, whatever its format;
    // a sound clip (a voice note) plays as what it is.
    const QList<Case> cases = {
        {"video/quicktime", "~/Library/SMS/Attachments/clip.mov", false,
         video.arg(shownUrl("clip.mov"))},
        {"video/quicktime", "~/Library/SMS/Attachments/clip.mov", true, video.arg("clip.mov")},
        {"video/3gpp", "~/Library/SMS/Attachments/clip.3gp", false,
         video.arg(shownUrl("clip.3gp"))},
        {"video/3gpp", "~/Library/SMS/Attachments/clip.3gp", true, video.arg("clip.3gp")},
        {"video/mp4", "~/Library/SMS/Attachments/IMG_0042.MP4", true, video.arg("IMG_0042.MP4")},
        {"", "~/Library/SMS/Attachments/IMG_0042.MP4", false, video.arg(shownUrl("IMG_0042.MP4"))},
        {"audio/x-caf", "~/Library/SMS/Attachments/Audio Message.caf", true,
         audio.arg("Audio%20Message.caf")},
        {"audio/amr", "~/Library/SMS/Attachments/voice.amr", false,
         audio.arg(shownUrl("voice.amr"))},
        {"application/pdf", "~/Library/SMS/Attachments/Quarterly review.pdf", true,
         QStringLiteral("<br/><a href='Quarterly%20review.pdf'>Quarterly review.pdf</a><br/>\r\n")},
        // One the backup lacks is said, by its name, never dropped.
        {"image/jpeg", "~/Library/SMS/Attachments/missing.jpg", true,
         QStringLiteral("<br/><i>Picture not in the backup: missing.jpg</i><br/>\r\n")},
        {"application/pdf", "~/Library/SMS/Attachments/a<b>.pdf", false,
         QStringLiteral("<br/><i>Attachment not in the backup: a&lt;b&gt;.pdf</i><br/>\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.copy ? " copied" : " shown"));
        EXPECT_EQ(sms(withParts({part(c.type, QString::fromLatin1(c.location))}), c.copy), c.html);
    }
    // Pictures come before videos, whatever the parts' order.
    m_source.add(kMedia, QStringLiteral("Library/a.png"),
                 PhotosTest::jpegBytes(QSize(4, 4), Qt::red));
    const QString mixed = sms(
        withParts({part("video/quicktime", QStringLiteral("~/Library/SMS/Attachments/clip.mov")),
                   part("image/png", QStringLiteral("/var/mobile/Library/a.png"))}),
        true);
    EXPECT_LT(mixed.indexOf(QStringLiteral("a.png")), mixed.indexOf(QStringLiteral("clip.mov")));
}

TEST_F(Formatters, HostileAttachmentNamesStayInTheFolderAndOutOfTheMarkup)
{
    m_source.add(kMedia, QStringLiteral("Library/x/a'b<c>.png"), "png");
    m_source.add(kMedia, QStringLiteral("Library/x/.."), "dots");
    const QString html =
        sms(withParts({part("image/png", QStringLiteral("~/Library/x/a'b<c>.png")),
                       part("application/octet-stream", QStringLiteral("~/Library/x/.."))}),
            true);
    // The quote and angle brackets never reach the markup raw; they appear only percent-encoded in
    // src. The file on disk keeps the name verbatim.
    EXPECT_FALSE(html.contains(QStringLiteral("a'b")));
    EXPECT_FALSE(html.contains(QStringLiteral("<c>")));
    EXPECT_TRUE(html.contains(QStringLiteral("src='a%27b%3Cc%3E.png'")));
    // A name of ".." is written as "attachment", so it cannot point outside the destination
    // folder.
    EXPECT_EQ(exported(), (QStringList{"a'b<c>.png", "attachment"}));
}

TEST_F(Formatters, WhatsAppMediaByKindInBothForms)
{
    const QByteArray jpeg = PhotosTest::jpegBytes(QSize(8, 8), Qt::green);
    // WhatsApp locations under /Media resolve to Library/Media in the app domain or Message/Media
    // in the shared container. v.thumb supplies the poster, copied as v.mp4.jpg.
    m_source.add(kWhatsApp, QStringLiteral("Library/Media/1@s.whatsapp.net/p.jpg"), jpeg);
    m_source.add(kWhatsApp, QStringLiteral("Library/Media/1@s.whatsapp.net/v.mp4"), "mp4");
    m_source.add(kWhatsApp, QStringLiteral("Library/Media/1@s.whatsapp.net/v.thumb"), jpeg);
    m_source.add(kWhatsApp, QStringLiteral("Library/Media/1@s.whatsapp.net/bare.mp4"), "bare");
    // Newer versions keep media in the shared group container.
    m_source.add(kShared, QStringLiteral("Message/Media/1@s.whatsapp.net/a.opus"), "opus");
    m_source.add(kWhatsApp, QStringLiteral("Library/Media/1@s.whatsapp.net/plan.pdf"), "%PDF");
    struct Case {
        const char* name;
        const char* type;
        const char* location;
        bool copy;
        QString html;
        QStringList files; // beside the copied page afterwards
    };
    const QList<Case> cases = {
        {"picture shown",
         "image",
         "/Media/1@s.whatsapp.net/p.jpg",
         false,
         QStringLiteral("<br/><img src='%1' width='179px'/>\r\n<br/>\r\n").arg(shownUrl("p.jpg")),
         {}},
        {"picture copied",
         "image",
         "/Media/1@s.whatsapp.net/p.jpg",
         true,
         QStringLiteral(
             "<br/><a href='p.jpg' border=0><img src='p.jpg' width='179px'/></a>\r\n<br/>\r\n"),
         {"p.jpg"}},
        // A voice note keeps its own extension and plays in the page.
        {"sound shown",
         "audio",
         "/Media/1@s.whatsapp.net/a.opus",
         false,
         QStringLiteral("<br/><audio src='%1' controls preload='metadata'></audio><br/>\r\n")
             .arg(shownUrl("a.opus")),
         {}},
        {"sound copied",
         "audio",
         "/Media/1@s.whatsapp.net/a.opus",
         true,
         QStringLiteral("<br/><audio src='a.opus' controls preload='metadata'></audio><br/>\r\n"),
         {"a.opus"}},
        // A video plays in the page, its thumbnail its poster.
        {"video shown with its thumbnail",
         "video",
         "/Media/1@s.whatsapp.net/v.mp4",
         false,
         QStringLiteral("<br/><video src='%1' poster='%2' width='220px' controls "
                        "preload='metadata'></video><br/>\r\n")
             .arg(shownUrl("v.mp4"), shownUrl("v.mp4.jpg")),
         {}},
        {"video copied with its thumbnail beside the page",
         "video",
         "/Media/1@s.whatsapp.net/v.mp4",
         true,
         QStringLiteral("<br/><video src='v.mp4' poster='v.mp4.jpg' width='220px' controls "
                        "preload='metadata'></video><br/>\r\n"),
         {"v.mp4", "v.mp4.jpg"}},
        {"video without thumbnail shown",
         "video",
         "/Media/1@s.whatsapp.net/bare.mp4",
         false,
         QStringLiteral("<br/><video src='%1' width='220px' controls preload='metadata'></video>"
                        "<br/>\r\n")
             .arg(shownUrl("bare.mp4")),
         {}},
        {"video without thumbnail copied",
         "video",
         "/Media/1@s.whatsapp.net/bare.mp4",
         true,
         QStringLiteral("<br/><video src='bare.mp4' width='220px' controls preload='metadata'>"
                        "</video><br/>\r\n"),
         {"bare.mp4"}},
        // A document is a file to open, beside a copied page.
        {"document copied",
         "file",
         "/Media/1@s.whatsapp.net/plan.pdf",
         true,
         QStringLiteral("<br/><a href='plan.pdf'>plan.pdf</a><br/>\r\n"),
         {"plan.pdf"}},
        // A picture with a path the backup lacks is said, never left out.
        {"missing",
         "image",
         "/Media/none.jpg",
         true,
         QStringLiteral("<br/><i>Picture not in the backup: none.jpg</i><br/>\r\n"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination is emptied before each case, so each case's file list holds only what
        // that case copied.
        QDir(destination()).removeRecursively();
        QDir().mkpath(destination());
        EXPECT_EQ(whatsApp(withParts({part(c.type, QString::fromLatin1(c.location))}), c.copy),
                  c.html);
        if (c.copy) {
            QStringList files = c.files;
            files.sort();
            EXPECT_EQ(exported(), files);
        }
    }
    // Shown twice, a video shows both times.
    const QELMessageDetail video =
        withParts({part("video", QStringLiteral("/Media/1@s.whatsapp.net/v.mp4"))});
    // Showing the same video twice gives identical markup both times.
    EXPECT_EQ(whatsApp(video, false), whatsApp(video, false));
}

TEST_F(Formatters, WhatsAppWithoutABackupShowsTextAndCaptionOnly)
{
    // Without a backup only the escaped text is written: the media is neither looked up nor
    // copied, even though the fake source holds it.
    m_whatsApp.setBackup(nullptr);
    m_source.add(kWhatsApp, QStringLiteral("Library/Media/p.jpg"), "x");
    EXPECT_EQ(whatsApp(withParts({part("image", QStringLiteral("/Media/p.jpg"))},
                                 QStringLiteral("Look <here>")),
                       true),
              QStringLiteral("Look &lt;here&gt;<br/>\r\n"));
    EXPECT_TRUE(m_source.lookups().isEmpty());
    EXPECT_TRUE(exported().isEmpty());
}

} // namespace

// Media the backup may well hold but that could not be copied out of it is
// said by its name in both formatters, with the cause kept for the page's
// end; media the backup simply lacks stays as each formatter says it.
TEST_F(Formatters, MediaThatCouldNotBeHadIsSaidAndItsCauseKept)
{
    // The cause is an arbitrary message; the check is only that it comes back unchanged through
    // attachmentFailure.
    const QString cause = QStringLiteral("The disk holding /home/ann/.cache/Orvane is full");
    EXPECT_EQ(
        sms(withParts({part("image/jpeg", QStringLiteral("~/Library/SMS/x/gone.jpg"))}), true),
        QStringLiteral("<br/><i>Picture not in the backup: gone.jpg</i><br/>\r\n"));
    EXPECT_EQ(
        whatsApp(withParts({part("image", QStringLiteral("/Media/1@s.whatsapp.net/g.jpg"))}), true),
        QStringLiteral("<br/><i>Picture not in the backup: g.jpg</i><br/>\r\n"));
    // A file the backup lacks is reported as "not in the backup" and not counted.
    EXPECT_EQ(m_sms.attachmentsNotHad(), 0);
    EXPECT_EQ(m_whatsApp.attachmentsNotHad(), 0);

    // From here on every file lookup fails with the cause. Each failed piece is counted, even when
    // only shown (copy false), and its notice says it could not be copied out of the backup.
    m_source.failFiles(cause);
    EXPECT_EQ(sms(withParts({part("image/jpeg", QStringLiteral("~/Library/SMS/x/gone.jpg")),
                             part("application/pdf", QStringLiteral("~/Library/SMS/x/a.pdf"))}),
                  false),
              QStringLiteral(
                  "<br/><i>Picture could not be copied out of the backup: gone.jpg</i><br/>\r\n"
                  "<br/><i>Attachment could not be copied out of the backup: a.pdf</i><br/>"
                  "\r\n"));
    EXPECT_EQ(m_sms.attachmentsNotHad(), 2);
    EXPECT_EQ(m_sms.attachmentFailure(), cause);
    EXPECT_EQ(
        whatsApp(withParts({part("image", QStringLiteral("/Media/1@s.whatsapp.net/g.jpg"))}), true),
        QStringLiteral(
            "<br/><i>Picture could not be copied out of the backup: g.jpg</i><br/>\r\n"));
    EXPECT_EQ(m_whatsApp.attachmentsNotHad(), 1);
    EXPECT_EQ(m_whatsApp.attachmentFailure(), cause);
    // Failed media leaves nothing in the destination.
    EXPECT_EQ(exported(), QStringList());
}
