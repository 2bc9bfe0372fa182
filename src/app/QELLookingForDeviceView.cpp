/*
 * Builds the page that waits for a device from a designer form, then fills its three boxes
 * (default instructions, passcode, trust) with images and localized text and adds notices and Try
 * Again buttons to them in code. Each show method sets the visibility of all three boxes at once,
 * so after any of them at most one box is visible. The help link is hidden whenever the view's
 * parent changes and is shown by a single-shot timer after a scaled delay. The two Try Again
 * buttons only emit signals; the owner of the page reacts to them.
 */
#include "QELLookingForDeviceView.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QUrl>

#include "AppImages.h"
#include "Clock.h"
#include "LocalizedStrings.h"
#include "SpinnerIndicator.h"
#include "ui_QELLookingForDeviceView.h"

namespace {
// Passed through Clock::scaledMs, so the real wait depends on that scaling.
constexpr int kHelpDelayMs = 5000;
const QSize kBoxImageSize(96, 96);

void styleTitle(QLabel* label)
{
    QFont f = label->font();
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
}

// The minimum height is measured from the text the label holds at call time, so the text is set
// before this is called, as the constructor does.
void styleDetail(QLabel* label)
{
    QFont f = label->font();
    f.setPixelSize(14);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: #555b66;"));
    // A fixed width lets the wrapped text take the height it needs.
    label->setFixedWidth(520);
    // The measuring rectangle is 520 wide like the label, so the text wraps there; its height of
    // 1000 only bounds the measurement.
    label->setMinimumHeight(QFontMetrics(f)
                                .boundingRect(QRect(0, 0, 520, 1000),
                                              Qt::TextWordWrap | Qt::AlignHCenter, label->text())
                                .height());
}
} // namespace

QELLookingForDeviceView::QELLookingForDeviceView(const QRect& frame, QWidget* parent)
    : QELPagedView(frame, parent)
    , m_ui(new Ui::QELLookingForDeviceView)
{
    // The form is built inside a plain widget, which the paged view then shows through setView.
    auto* top = new QWidget;
    m_ui->setupUi(top);
    setView(top);

    m_ui->defaultImage->setPixmap(
        AppImages::pixmap(QStringLiteral("device-connect"), kBoxImageSize, this));
    m_ui->passcodeImage->setPixmap(
        AppImages::pixmap(QStringLiteral("device-passcode"), kBoxImageSize, this));
    m_ui->trustImage->setPixmap(
        AppImages::pixmap(QStringLiteral("device-trust"), kBoxImageSize, this));
    m_ui->defaultTitle->setText(L("LOOKINGFORDEVICE"));
    m_ui->defaultDetail->setText(L("LOOKINGFORDEVICEDETAIL"));
    m_ui->passcodeTitle->setText(L("ENTERPASSCODE"));
    m_ui->passcodeDetail->setText(L("ENTERPASSCODEDETAIL"));
    m_ui->trustTitle->setText(L("TRUSTDEVICE"));
    m_ui->trustDetail->setText(L("TRUSTDEVICEDETAIL"));
    // Styling comes after setText because styleDetail measures the text for its height.
    for (QLabel* title : {m_ui->defaultTitle, m_ui->passcodeTitle, m_ui->trustTitle})
        styleTitle(title);
    for (QLabel* detail : {m_ui->defaultDetail, m_ui->passcodeDetail, m_ui->trustDetail}) {
        styleDetail(detail);
        // The fixed width leaves the label narrower than its box; this centres it in the box's
        // layout.
        detail->parentWidget()->layout()->setAlignment(detail, Qt::AlignHCenter);
    }

    // Hidden until setDeviceServiceRunning(false); selectable so that the user can copy the
    // instruction it gives.
    m_deviceServiceNotice = new QLabel(L("DEVICESERVICENOTRUNNING"), m_ui->defaultInstructionsBox);
    m_deviceServiceNotice->setObjectName(QStringLiteral("deviceServiceNotice"));
    m_deviceServiceNotice->setAlignment(Qt::AlignCenter);
    m_deviceServiceNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_deviceServiceNotice->setStyleSheet(QStringLiteral("color: #8a5a00;"));
    m_deviceServiceNotice->hide();
    m_ui->defaultInstructionsBox->layout()->addWidget(m_deviceServiceNotice);

    // Empty until setConnectionFailure gives it text; word wrap because that text comes from the
    // caller and may be long.
    m_connectionFailureNotice = new QLabel(m_ui->defaultInstructionsBox);
    m_connectionFailureNotice->setObjectName(QStringLiteral("connectionFailureNotice"));
    m_connectionFailureNotice->setAlignment(Qt::AlignCenter);
    m_connectionFailureNotice->setWordWrap(true);
    m_connectionFailureNotice->setStyleSheet(QStringLiteral("color: #8a5a00;"));
    m_connectionFailureNotice->hide();
    m_ui->defaultInstructionsBox->layout()->addWidget(m_connectionFailureNotice);
    // This Try Again belongs to the default box and emits tryConnectingAgainClicked; it is
    // separate from the one in the untrusted box.
    m_tryConnectingAgainButton = new QPushButton(L("TRYAGAIN"), m_ui->defaultInstructionsBox);
    m_tryConnectingAgainButton->setObjectName(QStringLiteral("tryConnectingAgainButton"));
    m_tryConnectingAgainButton->hide();
    m_ui->defaultInstructionsBox->layout()->addWidget(m_tryConnectingAgainButton);
    m_ui->defaultInstructionsBox->layout()->setAlignment(m_tryConnectingAgainButton,
                                                         Qt::AlignHCenter);
    connect(m_tryConnectingAgainButton, &QPushButton::clicked, this,
            &QELLookingForDeviceView::tryConnectingAgainClicked);

    // Shown only by showTrustDeclinedBox; showTrustDeviceBox hides it again.
    m_tryAgainButton = new QPushButton(L("TRYAGAIN"), m_ui->untrustedDeviceBox);
    m_tryAgainButton->setObjectName(QStringLiteral("tryAgainButton"));
    m_tryAgainButton->hide();
    m_ui->untrustedDeviceBox->layout()->addWidget(m_tryAgainButton);
    m_ui->untrustedDeviceBox->layout()->setAlignment(m_tryAgainButton, Qt::AlignHCenter);
    connect(m_tryAgainButton, &QPushButton::clicked, this,
            &QELLookingForDeviceView::tryAgainClicked);

    m_ui->progressBar->startAnimation();
    setIsOpaque(true);

    // The help link: centred, clickable, opened in the user's browser.
    const QString text = QStringLiteral("Click here for help connecting your device to Orvane");
    // Rich text makes the anchor render as a link.
    m_ui->clickForHelpTextField->setTextFormat(Qt::RichText);
    // The address and the text are HTML-escaped before going into the anchor, so quotes or angle
    // brackets in them cannot break the markup.
    m_ui->clickForHelpTextField->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                             .arg(helpUrl().toHtmlEscaped(), text.toHtmlEscaped()));
    m_ui->clickForHelpTextField->setAlignment(Qt::AlignCenter);
    m_ui->clickForHelpTextField->update();

    showDefaultInstructions(true);

    // Single-shot: the link is shown once per countdown, and each viewDidMoveToWindow starts a new
    // countdown.
    m_helpDisplayTimer.setSingleShot(true);
    connect(&m_helpDisplayTimer, &QTimer::timeout, this,
            &QELLookingForDeviceView::_timerDisplayHelpFired);
    // Starts the first countdown here, so the link appears even if the parent never changes
    // afterwards.
    viewDidMoveToWindow();
}

// m_ui is a raw pointer held only by this view; the widgets it refers to belong to the page's
// widget tree.
QELLookingForDeviceView::~QELLookingForDeviceView() { delete m_ui; }

QString QELLookingForDeviceView::helpUrl()
{
    // FullyEncoded percent-encodes characters such as spaces before the address is HTML-escaped
    // into the anchor.
    return QUrl(L("HELPNODEVICEURL")).toString(QUrl::FullyEncoded);
}

QFrame* QELLookingForDeviceView::enterPasscodeBox() const { return m_ui->enterPasscodeBox; }
QFrame* QELLookingForDeviceView::defaultInstructionsBox() const
{
    return m_ui->defaultInstructionsBox;
}
QFrame* QELLookingForDeviceView::untrustedDeviceBox() const { return m_ui->untrustedDeviceBox; }
SpinnerIndicator* QELLookingForDeviceView::progressBar() const { return m_ui->progressBar; }
QLabel* QELLookingForDeviceView::clickForHelpTextField() const
{
    return m_ui->clickForHelpTextField;
}

bool QELLookingForDeviceView::event(QEvent* event)
{
    // The base class handles the event first; its result is passed on unchanged.
    const bool result = QELPagedView::event(event);
    // Entering or leaving a window restarts the countdown of the help link.
    if (event->type() == QEvent::ParentChange)
        viewDidMoveToWindow();
    return result;
}

// Calling this again before the timer fires hides the link once more and pushes its appearance
// back by the full delay.
void QELLookingForDeviceView::viewDidMoveToWindow()
{
    m_helpDisplayTimer.stop();
    // Hidden but still taking its place, so the page does not jump when it appears.
    QSizePolicy policy = m_ui->clickForHelpTextField->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_ui->clickForHelpTextField->setSizePolicy(policy);
    m_ui->clickForHelpTextField->hide();
    m_helpDisplayTimer.start(Clock::scaledMs(kHelpDelayMs));
}

void QELLookingForDeviceView::_timerDisplayHelpFired() { m_ui->clickForHelpTextField->show(); }

void QELLookingForDeviceView::showDefaultInstructions(bool show)
{
    // With show false, all three boxes end up hidden.
    m_ui->defaultInstructionsBox->setHidden(!show);
    m_ui->enterPasscodeBox->setHidden(true);
    m_ui->untrustedDeviceBox->setHidden(true);
}

void QELLookingForDeviceView::setDeviceServiceRunning(bool running)
{
    m_deviceServiceNotice->setHidden(running);
}

void QELLookingForDeviceView::showEnterPasscodeBox(bool show)
{
    // showEnterPasscodeBox(false) returns to the default instructions.
    m_ui->defaultInstructionsBox->setHidden(show);
    m_ui->enterPasscodeBox->setHidden(!show);
    m_ui->untrustedDeviceBox->setHidden(true);
}

void QELLookingForDeviceView::showTrustDeviceBox(bool show)
{
    // The title, detail and retry button are reset, so that text from an earlier declined state
    // does not carry over into the plain trust box.
    m_ui->trustTitle->setText(L("TRUSTDEVICE"));
    m_ui->trustDetail->setText(L("TRUSTDEVICEDETAIL"));
    m_tryAgainButton->hide();
    m_ui->defaultInstructionsBox->setHidden(show);
    m_ui->enterPasscodeBox->setHidden(true);
    m_ui->untrustedDeviceBox->setHidden(!show);
}

void QELLookingForDeviceView::showTrustDeclinedBox(bool show)
{
    // Visibility and the reset come from showTrustDeviceBox; the declined text and the button are
    // applied after it, so they win.
    showTrustDeviceBox(show);
    if (!show)
        return;
    m_ui->trustTitle->setText(L("TRUSTDECLINED"));
    m_ui->trustDetail->setText(L("TRUSTDECLINEDDETAIL"));
    m_tryAgainButton->show();
}

void QELLookingForDeviceView::setConnectionFailure(const QString& text, bool canRetry)
{
    m_connectionFailureNotice->setText(text);
    m_connectionFailureNotice->setHidden(text.isEmpty());
    // Empty text hides both the notice and the button whatever canRetry says: ("", true) hides the
    // button.
    m_tryConnectingAgainButton->setHidden(text.isEmpty() || !canRetry);
}
