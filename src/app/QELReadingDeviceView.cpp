/*
 * Builds the reading page from a form, styles its three text lines, and manages a Cancel button
 * and a Try Again button beside a spinner. The flag m_wasCancelled ties the calls together.
 * buttonCancelClicked sets it after telling the delegate, and it keeps setPlaylistName from
 * showing Cancel again during the same read. setDeviceImage and setCancelButtonHidding(false)
 * clear it. showDeviceStoppedAnswering stops and hides the spinner and shows Try Again;
 * setDeviceImage, called when a new read begins, hides Try Again and starts the spinner again.
 */
#include "QELReadingDeviceView.h"

#include <QPushButton>

#include "AppImages.h"
#include "LocalizedStrings.h"
#include "QELReadingDeviceViewDelegate.h"
#include "SpinnerIndicator.h"
#include "ui_QELReadingDeviceView.h"

QELReadingDeviceView::QELReadingDeviceView(const QRect& frame, QWidget* parent)
    : QELPagedView(frame, parent)
    , m_ui(new Ui::QELReadingDeviceView)
{
    // The form is laid out on a child widget that setView hands to the paged view; m_ui itself is
    // owned here and deleted in the destructor.
    auto* top = new QWidget;
    m_ui->setupUi(top);
    setView(top);

    QFont heading = m_ui->readingDeviceTextField->font();
    heading.setPixelSize(22);
    heading.setWeight(QFont::DemiBold);
    m_ui->readingDeviceTextField->setFont(heading);
    QFont status = m_ui->currentStatusTextField->font();
    status.setPixelSize(14);
    m_ui->currentStatusTextField->setFont(status);
    m_ui->currentStatusTextField->setStyleSheet(QStringLiteral("color: #3c4656;"));
    QFont playlist = m_ui->playlistNameTextField->font();
    playlist.setPixelSize(13);
    m_ui->playlistNameTextField->setFont(playlist);
    m_ui->playlistNameTextField->setStyleSheet(QStringLiteral("color: #6b7280;"));
    // Plain text format means a device or playlist name holding characters such as < or & is shown
    // as typed rather than read as rich text.
    for (QLabel* line : {m_ui->readingDeviceTextField, m_ui->currentStatusTextField, m_ui->playlistNameTextField}) {
        line->setMinimumWidth(360);
        line->setTextFormat(Qt::PlainText);
    }
    // An empty playlist line keeps its place, so the button does not jump.
    QSizePolicy keep = m_ui->buttonCancel->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_ui->buttonCancel->setSizePolicy(keep);
    // One line's height at the 13-pixel font set above, so a cleared playlist label still keeps
    // its row.
    m_ui->playlistNameTextField->setMinimumHeight(m_ui->playlistNameTextField->fontMetrics().height());
    m_ui->buttonCancel->setText(L("CANCEL"));
    // Cancel starts hidden; setPlaylistName shows it when the first playlist of a read arrives.
    m_ui->buttonCancel->hide();
    m_ui->deviceImageView->setPixmap(AppImages::pixmap(QStringLiteral("device-generic"), QSize(128, 128), this));
    connect(m_ui->buttonCancel, &QPushButton::clicked, this, &QELReadingDeviceView::buttonCancelClicked);
    // Try Again takes the place of Cancel, beside the spinner.
    m_tryAgainButton = new QPushButton(L("TRYAGAIN"), m_ui->buttonCancel->parentWidget());
    m_tryAgainButton->setObjectName(QStringLiteral("tryAgainButton"));
    m_tryAgainButton->hide();
    // Inserted at Cancel's own index in controlsLayout, so Try Again sits just before Cancel and
    // shows in the spot Cancel uses.
    m_ui->controlsLayout->insertWidget(m_ui->controlsLayout->indexOf(m_ui->buttonCancel),
                                       m_tryAgainButton);
    connect(m_tryAgainButton, &QPushButton::clicked, this, &QELReadingDeviceView::tryAgainClicked);

    // The spinner runs from the start; showDeviceStoppedAnswering stops it and setDeviceImage
    // starts it again.
    m_ui->progressBar->startAnimation();
    setIsOpaque(true);
}

QELReadingDeviceView::~QELReadingDeviceView()
{
    delete m_ui;
}

QLabel* QELReadingDeviceView::readingDeviceTextField() const { return m_ui->readingDeviceTextField; }
SpinnerIndicator* QELReadingDeviceView::progressBar() const { return m_ui->progressBar; }
QLabel* QELReadingDeviceView::currentStatusTextField() const { return m_ui->currentStatusTextField; }
QLabel* QELReadingDeviceView::deviceImageView() const { return m_ui->deviceImageView; }
QLabel* QELReadingDeviceView::playlistNameTextField() const { return m_ui->playlistNameTextField; }
QPushButton* QELReadingDeviceView::buttonCancel() const { return m_ui->buttonCancel; }

void QELReadingDeviceView::setDeviceImage(const QPixmap& image)
{
    QPixmap fitted = image;
    const QSize box = m_ui->deviceImageView->maximumSize();
    // Only an image larger than the label's maximum size, in device-independent pixels, is scaled;
    // a smaller one is kept as it is, never enlarged. Example: box 128x128, screen ratio 2, image
    // 512x256 at ratio 1: it is scaled into 256x256 pixels keeping its aspect, giving 256x128, and
    // with ratio 2 it shows as 128x64.
    if (!fitted.isNull() && (fitted.deviceIndependentSize().width() > box.width()
                                || fitted.deviceIndependentSize().height() > box.height())) {
        const qreal ratio = devicePixelRatioF();
        fitted = fitted.scaled(box * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        fitted.setDevicePixelRatio(ratio);
    }
    m_ui->deviceImageView->setPixmap(fitted);
    // A new read forgets an earlier cancel, hides Try Again and restarts the spinner, undoing
    // showDeviceStoppedAnswering.
    m_wasCancelled = false;
    m_tryAgainButton->hide();
    m_ui->progressBar->show();
    m_ui->progressBar->startAnimation();
}

void QELReadingDeviceView::setDeviceTypeString(const QString& deviceType)
{
    // The "READINGDEVICE" string carries a %1 that takes the device type.
    m_ui->readingDeviceTextField->setText(L("READINGDEVICE").arg(deviceType));
}

void QELReadingDeviceView::setProgressText(const QString& text)
{
    m_ui->currentStatusTextField->setText(text);
}

void QELReadingDeviceView::setPlaylistName(const QString& name)
{
    // Cancel is shown only when it is hidden and no cancel happened, so after buttonCancelClicked
    // later playlist names of the same read leave it hidden.
    if (m_ui->buttonCancel->isHidden() && !m_wasCancelled)
        m_ui->buttonCancel->show();
    m_ui->playlistNameTextField->setText(name);
}

void QELReadingDeviceView::setCancelButtonHidding(bool hidden)
{
    m_ui->buttonCancel->setHidden(hidden);
    // Showing the button clears the cancel flag, so later setPlaylistName calls may show it again;
    // hiding it leaves the flag as it was.
    if (!hidden)
        m_wasCancelled = false;
}

void QELReadingDeviceView::showDeviceStoppedAnswering(const QString& text)
{
    m_ui->buttonCancel->hide();
    m_ui->playlistNameTextField->clear();
    // An empty text falls back to the standard "DEVICESTOPPEDANSWERING" message.
    m_ui->currentStatusTextField->setText(text.isEmpty() ? L("DEVICESTOPPEDANSWERING") : text);
    // Nothing is being read any more: the spinner stops until Try Again.
    m_ui->progressBar->stopAnimation();
    m_ui->progressBar->hide();
    m_tryAgainButton->show();
}

void QELReadingDeviceView::buttonCancelClicked()
{
    // Without a delegate no cancel can be passed on, so the click changes nothing and Cancel stays
    // visible.
    if (!m_delegate)
        return;
    // The delegate is told first; then the page shows the cancelling state and sets the flag that
    // keeps Cancel hidden.
    m_delegate->OnReadingDeviceViewCancelRequest();
    m_ui->buttonCancel->hide();
    m_ui->playlistNameTextField->clear();
    m_ui->currentStatusTextField->setText(L("CANCELINGREADINGDEVICE"));
    m_wasCancelled = true;
}
