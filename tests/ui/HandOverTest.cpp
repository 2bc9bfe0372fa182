// SPDX-License-Identifier: GPL-3.0-or-later
// What is handed to another program, and what is said when no program takes it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWidget>

#include "HandOver.h"
#include "ReadNoticeBar.h"
#include "ReadProblemText.h"

// Empty files are made for the PDF and text paths so they name real files. The uppercase ".PDF" is
// still expected to be told as a PDF.
TEST(HandOver, AFailedHandOverIsSaidWithWhatWasHandedOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("Guide.PDF"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    for (const QString& path : {pdf, text}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case {
        QUrl url;
        QString said;
    };
    // The expected texts show which form of the target is quoted. A space in the http URL is shown
    // readable rather than percent-encoded. The mailto case shows only the address. The tel case
    // has no named kind and quotes the whole URL.
    const std::vector<Case> cases = {
        {QUrl(QStringLiteral("https://example.org/help")),
         QStringLiteral("No program is set up to open web pages: https://example.org/help")},
        {QUrl(QStringLiteral("http://example.org/a b")),
         QStringLiteral("No program is set up to open web pages: http://example.org/a b")},
        {QUrl(QStringLiteral("mailto:anna@example.org")),
         QStringLiteral("No program is set up to write e-mail: anna@example.org")},
        {QUrl::fromLocalFile(pdf),
         QStringLiteral("No program is set up to open PDF files: ") + pdf},
        {QUrl::fromLocalFile(text),
         QStringLiteral("No program is set up to open this file: ") + text},
        {QUrl::fromLocalFile(dir.path()),
         QStringLiteral("No program is set up to show folders: ") + dir.path()},
        {QUrl(QStringLiteral("tel:+15550100")),
         QStringLiteral("No program is set up to open this address: tel:+15550100")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        EXPECT_EQ(HandOver::failureText(c.url), c.said);
        // Each URL is handed both to an opener that takes it and to one that refuses it.
        for (const bool taken : {true, false}) {
            QWidget window;
            QList<QUrl> handed;
            // The opener is passed in, so what is handed over can be recorded and the outcome
            // chosen. open returns the opener's answer.
            const bool opened = HandOver::open(
                [&](const QUrl& url) {
                    handed << url;
                    return taken;
                },
                c.url, &window);
            EXPECT_EQ(opened, taken);
            // The opener is called exactly once, with the URL unchanged.
            EXPECT_EQ(handed, QList<QUrl>{c.url});
            // The message is looked up by object name among the window's children, so it must be
            // parented to the window passed in.
            auto* box = window.findChild<QMessageBox*>(QStringLiteral("handOverFailedMessage"));
            if (taken) {
                EXPECT_EQ(box, nullptr);
            } else {
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), c.said);
                // Plain text keeps a URL or path with markup-like characters from being rendered
                // as rich text.
                EXPECT_EQ(box->textFormat(), Qt::PlainText);
            }
        }
    }
}

// Known failures map to a short clause. Damage-like details such as "file is not a database"
// become "damaged". Missing-data details become "does not hold". An empty detail gives the bare
// clause, and an unknown one is kept in parentheses, as with "disk I/O error".
TEST(ReadProblemText, NamesTheCauseOfAFailedRead)
{
    const QString subject = QStringLiteral("the messages database");
    struct Case {
        const char* detail;
        const char* said;
    };
    const Case cases[] = {
        {"this database is damaged: chat: database disk image is malformed",
         "the messages database is damaged"},
        {"file is not a database", "the messages database is damaged"},
        {"Cannot read /tmp/x/sms.db: it is not an SQLite database, or its header is cut short.",
         "the messages database is damaged"},
        {"Cannot read /tmp/x/sms.db: the file is empty.", "the messages database is damaged"},
        {"the items could not be counted: unsafe use of load_extension()",
         "the messages database is damaged"},
        {"no address book database at \"/tmp/x\"",
         "the backup does not hold the messages database"},
        {"the backup holds no call history", "the backup does not hold the messages database"},
        {"the read took too long", "the messages database took too long to read"},
        {"", "the messages database could not be read"},
        {"disk I/O error", "the messages database could not be read (disk I/O error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        EXPECT_EQ(ReadProblemText::cause(subject, QString::fromUtf8(c.detail)),
                  QString::fromUtf8(c.said));
    }
}

TEST(ReadNoticeBar, SaysEachNoticeOnceAsASentenceAndHidesWithoutOne)
{
    QWidget page;
    auto* bar = new ReadNoticeBar;
    QWidget* content = new QWidget;
    // The combined widget is put under the page so that isVisibleTo(&page) tells whether the bar
    // would be shown.
    QWidget* both = ReadNoticeBar::withBarAbove(bar, content);
    both->setParent(&page);
    bar->setNotices({QStringLiteral("the address book X is damaged, so no caller is named: bad"),
                     QStringLiteral("  the address book X is damaged, so no caller is named: bad"),
                     QString(), QStringLiteral("<b>Not markup</b>.")});
    // The second notice differs only by leading spaces and is dropped as a repeat. The empty one
    // is dropped. The first gains a capital and a full stop. "<b>Not markup</b>." already ends
    // with a stop and is kept as it is.
    EXPECT_EQ(bar->notices(),
              (QStringList{"The address book X is damaged, so no caller is named: bad.",
                           "<b>Not markup</b>."}));
    EXPECT_EQ(bar->textFormat(), Qt::PlainText);
    EXPECT_TRUE(bar->isVisibleTo(&page));
    bar->setNotices({});
    // An empty list both hides the bar and clears its text.
    EXPECT_FALSE(bar->isVisibleTo(&page));
    EXPECT_TRUE(bar->text().isEmpty());
}
