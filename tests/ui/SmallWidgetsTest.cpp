/*
 * Checks the small widgets: how the image-and-text cell sizes and places its icon and text, alone
 * and as a table's delegate; an image view that lets clicks through; and a transformer that turns
 * bytes into an image only for real image data. It also checks the web view: read-only by default,
 * copyable when its text is selectable, limited to local content, and recovering after its render
 * process ends. The WebView fixture's load waits for loadFinished and reports its success flag.
 */
#include <csignal>

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "QELImageAndTextCell.h"
#include "QELImageView.h"
#include "QELNSDataToNSImageValueTransformer.h"
#include "QELWebView.h"
#include "WaitUntil.h"
#include "WebEnginePage.h"

namespace {

// Returns a w-by-h pixmap filled with one colour, so its pixels can be found in a grab.
QPixmap solidIcon(int w, int h, const QColor& color)
{
    QPixmap pixmap(w, h);
    pixmap.fill(color);
    return pixmap;
}

// Encodes an 8x6 green image as PNG: a valid input for the transformer.
QByteArray pngBytes()
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// In a 16 px frame, the 32 px icon is stored shrunk to 14, leaving 1 px above and below, and drawn
// at the 2 px left padding. Drawing again keeps 14. The 10 px icon in a 20 px frame at x 10 is
// centred at y (20-10)/2 = 5, and the text starts at 10+2+4+10 = 26, with width 120-16 = 104.
TEST(ImageAndTextCell, ShrinksATallIconOnceAndCentresAShortOne)
{
    QImage canvas(200, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QELImageAndTextCell cell(QStringLiteral("Status"));
    EXPECT_EQ(cell.leftPadding(), 2);
    EXPECT_EQ(cell.textColor(), QColor(Qt::black));
    EXPECT_FALSE(cell.backgroundColor().isValid());

    cell.setIcon(solidIcon(32, 32, Qt::red));
    cell.drawWithFrameInView(painter, QRectF(0, 0, 120, 16), QStringLiteral("Copied"), QFont(),
                             false, Qt::white);
    EXPECT_EQ(cell.icon().height(), 14);
    EXPECT_EQ(cell.icon().width(), 14);
    EXPECT_EQ(cell.lastIconRect(), QRectF(2, 1, 14, 14));
    EXPECT_DOUBLE_EQ(cell.lastTextRect().left(), 2 + 14);
    cell.drawWithFrameInView(painter, QRectF(0, 20, 120, 16), QStringLiteral("Copied"), QFont(),
                             false, Qt::white);
    EXPECT_EQ(cell.icon().height(), 14);

    cell.setIcon(solidIcon(10, 10, Qt::blue));
    cell.setImageToTextSpacing(4);
    cell.drawWithFrameInView(painter, QRectF(10, 0, 120, 20), QStringLiteral("x"), QFont(), false,
                             Qt::white);
    EXPECT_EQ(cell.lastIconRect(), QRectF(12, 5, 10, 10));
    EXPECT_DOUBLE_EQ(cell.lastTextRect().left(), 10 + 2 + 4 + 10);
    EXPECT_DOUBLE_EQ(cell.lastTextRect().width(), 120 - 2 - 4 - 10);
}

// With no icon, the blank width still reserves room: the text starts at 2+3+16 = 21, with width
// 179.
TEST(ImageAndTextCell, BlankWidthIndentsTextWithoutIcon)
{
    QImage canvas(200, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QELImageAndTextCell cell;
    cell.setBlankImageWidth(16);
    cell.setImageToTextSpacing(3);
    cell.setBackgroundColor(QColor(255, 255, 0));
    cell.drawWithFrameInView(painter, QRectF(0, 0, 200, 20), QStringLiteral("Song"), QFont(), false,
                             Qt::white);
    EXPECT_DOUBLE_EQ(cell.lastTextRect().left(), 2 + 3 + 16);
    EXPECT_DOUBLE_EQ(cell.lastTextRect().width(), 200 - 2 - 3 - 16);
    // Painting is ended before pixels are read. The bottom-right pixel shows the background
    // filling the whole frame.
    painter.end();
    EXPECT_EQ(canvas.pixelColor(199, 19), QColor(255, 255, 0));
}

// The second row's DecorationRole icon is red, and the cell's own icon is blue. Finding both
// colours shows which icon is used for each row.
TEST(ImageAndTextCell, PaintsModelRowsInATable)
{
    QStandardItemModel model(2, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("first")));
    auto* second = new QStandardItem(QStringLiteral("second"));
    second->setData(solidIcon(12, 12, Qt::red), Qt::DecorationRole);
    model.setItem(1, 0, second);
    QTableView table;
    QELImageAndTextCell cell;
    cell.setIcon(solidIcon(12, 12, Qt::blue));
    table.setItemDelegate(&cell);
    table.setModel(&model);
    table.resize(200, 100);
    table.show();
    const QImage image = table.grab().toImage();
    bool red = false, blue = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red |= c == QColor(Qt::red);
            blue |= c == QColor(Qt::blue);
        }
    EXPECT_TRUE(red) << "the row's own icon";
    EXPECT_TRUE(blue) << "the cell's icon for a row without one";
    // The cell is destroyed before the table, so the delegate is removed first to keep the table
    // from holding it.
    table.setItemDelegate(nullptr);
}

TEST(ImageView, LetsClicksThrough)
{
    QELImageView view;
    // Mouse events pass through to the widget underneath, and the view never takes focus.
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
}

TEST(DataToImageTransformer, DecodesOnlyRealImages)
{
    EXPECT_EQ(QELNSDataToNSImageValueTransformer::transformedValueClass(),
              QMetaType::fromType<QImage>());
    EXPECT_FALSE(QELNSDataToNSImageValueTransformer::allowsReverseTransformation());
    const QByteArray png = pngBytes();
    // A valid PNG decodes to its 8x6 size. Missing, empty, garbage, cut-off or non-byte input
    // gives a null image.
    EXPECT_EQ(QELNSDataToNSImageValueTransformer::transformedValue(QVariant(png)).size(),
              QSize(8, 6));
    struct Case {
        const char* name;
        QVariant value;
    };
    for (const Case& c :
         {Case{"missing", QVariant()}, Case{"empty", QVariant(QByteArray())},
          Case{"garbage", QVariant(QByteArray("\x89PNG not really", 15))},
          Case{"header only", QVariant(png.left(16))}, Case{"not bytes", QVariant(42)}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(QELNSDataToNSImageValueTransformer::transformedValue(c.value).isNull());
    }
}

class WebView : public ::testing::Test {
protected:
    bool load(const QString& html)
    {
        // The spy is made before setHtml so that the signal cannot be missed. The first argument
        // of the first emission is the success flag.
        QSignalSpy finished(&view, &QELWebView::loadFinished);
        view.setHtml(html);
        return finished.wait(20000) && finished.first().first().toBool();
    }
    QELWebView view;
};

TEST_F(WebView, IsReadOnly)
{
    EXPECT_FALSE(view.acceptDrops());
    EXPECT_EQ(view.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(
        enginePageOf(&view)->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(load(QStringLiteral("<html><head></head><body><p>Hello there</p></body></html>")));

    // The page's text cannot be selected.
    QString html;
    QSignalSpy dummy(&view, &QELWebView::loadFinished);
    bool done = false;
    // toHtml answers asynchronously, so the test waits on done.
    enginePageOf(&view)->toHtml([&](const QString& result) {
        html = result;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    // The page carries a user-select:none style, which stops text selection.
    EXPECT_TRUE(html.contains(QStringLiteral("user-select:none"))) << html.toStdString();

    // Copy and cut leave the clipboard empty, through the page and the keyboard.
    QClipboard* clipboard = QApplication::clipboard();
    for (QWebEnginePage::WebAction action : {QWebEnginePage::Copy, QWebEnginePage::Cut}) {
        // The clipboard is first set to other text, so finding it empty shows that the action
        // cleared it.
        clipboard->setText(QStringLiteral("something else"));
        enginePageOf(&view)->triggerAction(QWebEnginePage::SelectAll);
        enginePageOf(&view)->triggerAction(action);
        EXPECT_TRUE(clipboard->text().isEmpty());
    }
    // The key press is only tried when the engine view has a focus proxy to receive it.
    if (QWidget* proxy = engineViewOf(&view)->focusProxy()) {
        clipboard->setText(QStringLiteral("something else"));
        QTest::keyClick(proxy, Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(clipboard->text().isEmpty());
    }
    // The read-only view returns true for copy: and false for paste:. The selectable view in a
    // later test returns false for copy:.
    EXPECT_TRUE(view.doCommandBySelector(QStringLiteral("copy:")));
    EXPECT_FALSE(view.doCommandBySelector(QStringLiteral("paste:")));
}

// A view whose text stays selectable copies what is selected; it still
// takes no drops and shows no context menu.
// The process that draws the page killed, once the page was shown and while
// a load is in hand: the view says why in place of the page, a load in hand
// ends failed (never left hanging), and a later load shows pages again.
TEST_F(WebView, APageWhoseProcessIsKilledSaysWhyAndTheNextLoadShowsAgain)
{
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(load(QStringLiteral("<p>First</p>")));
    QWebEnginePage* page = enginePageOf(&view);
    ASSERT_TRUE(page);
    EXPECT_TRUE(view.pageFailure().isEmpty());

    // Both rounds use the same page. The pid is read again in each round because the first round's
    // reload starts a new process.
    for (const bool duringALoad : {false, true}) {
        SCOPED_TRACE(duringALoad ? "during a load" : "after a load");
        const qint64 pid = page->renderProcessPid();
        ASSERT_GT(pid, 0);
        // Both spies are made before the kill so that neither signal is missed.
        QSignalSpy ended(page, &QWebEnginePage::renderProcessTerminated);
        QSignalSpy finished(&view, &QELWebView::loadFinished);
        QMetaObject::Connection killer;
        if (duringALoad) {
            // Killed as the load starts: it cannot have finished yet.
            killer = QObject::connect(&view, &QELWebView::loadStarted, &view,
                                      [pid] { ::kill(pid_t(pid), SIGKILL); });
            view.setHtml(QStringLiteral("<p>Second</p>"));
        } else {
            ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
        }
        ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 60000));
        // Disconnecting keeps later loads from being killed. In the first round the connection is
        // empty, and disconnecting it does nothing.
        QObject::disconnect(killer);
        if (duringALoad) {
            ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }, 60000));
            // The engine may finish it in a new process, which shows it.
            if (finished.first().first().toBool()) {
                EXPECT_TRUE(view.pageFailure().isEmpty());
                continue;
            }
        }
        EXPECT_TRUE(view.pageFailure().contains(QStringLiteral("cannot be shown")))
            << view.pageFailure().toStdString();
        ASSERT_TRUE(view.pageFailureMessage());
        EXPECT_TRUE(view.pageFailureMessage()->isVisible());
        // The failure message takes the place of the engine view, which is hidden.
        EXPECT_FALSE(view.engineView()->isVisible());
        // A new load starts a new process and shows the page.
        ASSERT_TRUE(load(QStringLiteral("<p>Again</p>")));
        EXPECT_TRUE(view.pageFailure().isEmpty());
        EXPECT_FALSE(view.pageFailureMessage()->isVisible());
        EXPECT_TRUE(view.engineView()->isVisible());
    }
}

// The end of the page's process told while a load is in hand (as when it
// crashes): the load ends failed, once, with the cause shown.
TEST_F(WebView, ALoadWhoseProcessEndsIsToldAsFailedWithItsCause)
{
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(load(QStringLiteral("<p>First</p>")));
    QWebEnginePage* page = enginePageOf(&view);
    QSignalSpy finished(&view, &QELWebView::loadFinished);
    const QMetaObject::Connection crash =
        QObject::connect(&view, &QELWebView::loadStarted, &view, [page] {
            // Emitting the signal by hand, with crash status and code 11, stands in for a real
            // crash during the load. The cause text is expected to carry that status and code.
            emit page->renderProcessTerminated(QWebEnginePage::CrashedTerminationStatus, 11);
        });
    view.setHtml(QStringLiteral("<p>Second</p>"));
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }, 60000));
    QObject::disconnect(crash);
    // The load ends failed, not successfully and not hanging.
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(view.pageFailure().contains(QStringLiteral("crashed (exit code 11)")))
        << view.pageFailure().toStdString();
}

TEST_F(WebView, SelectableTextCanBeCopied)
{
    view.setTextSelectable(true);
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(
        load(QStringLiteral("<html><head></head><body><p>Call 555 0100</p></body></html>")));
    QString html;
    bool done = false;
    enginePageOf(&view)->toHtml([&](const QString& result) {
        html = result;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    // Without user-select:none the page text can be selected, while drops and the context menu
    // stay off.
    EXPECT_FALSE(html.contains(QStringLiteral("user-select:none"))) << html.toStdString();
    EXPECT_FALSE(view.acceptDrops());
    EXPECT_EQ(view.contextMenuPolicy(), Qt::NoContextMenu);

    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("something else"));
    enginePageOf(&view)->triggerAction(QWebEnginePage::SelectAll);
    enginePageOf(&view)->triggerAction(QWebEnginePage::Copy);
    // Copying is asynchronous, so the test waits for the text to reach the clipboard.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return clipboard->text().contains(QStringLiteral("Call 555 0100")); }, 10000))
        << clipboard->text().toStdString();
    // Cut still leaves nothing: the page is not the user's to change.
    enginePageOf(&view)->triggerAction(QWebEnginePage::Cut);
    EXPECT_TRUE(clipboard->text().isEmpty());
    EXPECT_FALSE(view.doCommandBySelector(QStringLiteral("copy:")));
}

TEST_F(WebView, ShowsLocalContentOnly)
{
    struct Case {
        const char* url;
        bool local;
    };
    for (const Case& c : {Case{"data:text/html,hi", true}, Case{"file:///tmp/a.html", true},
                          Case{"qrc:/images/x.svg", true}, Case{"about:blank", true},
                          Case{"http://example.com/", false}, Case{"https://example.com/", false},
                          Case{"ftp://example.com/", false}, Case{"javascript:alert(1)", false}}) {
        SCOPED_TRACE(c.url);
        // data, file, qrc and about URLs count as local. Network schemes and javascript do not.
        EXPECT_EQ(QELWebView::isLocalUrl(QUrl(QString::fromLatin1(c.url))), c.local);
    }

    // A page that asks for a picture from the network loads without fetching it.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // A loopback server makes any fetch show up as a pending connection.
    const QString remote = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    EXPECT_TRUE(load(
        QStringLiteral("<html><body><img src=\"%1x.png\"><link rel=stylesheet href=\"%1s.css\">"
                       "</body></html>")
            .arg(remote)));
    QTest::qWait(200);
    // After 200 ms no connection arrived, so neither the image nor the stylesheet was requested.
    EXPECT_FALSE(server.hasPendingConnections());

    // Loading a remote page is refused: the view stays on its local page.
    view.load(QUrl(remote));
    QTest::qWait(300);
    EXPECT_FALSE(server.hasPendingConnections());
    // The refused load leaves the view on its local page, so its URL is not http.
    EXPECT_NE(view.url().scheme(), QStringLiteral("http"));
}
