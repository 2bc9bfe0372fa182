// SPDX-License-Identifier: GPL-3.0-or-later
// The application delegate's device events and the read of a connected
// device: the reading page, the copies of its databases (DeviceLibraryFiles),
// the libraries made and read on a worker, each step checked against the
// read's generation on the main thread, and the content page at the end.
#include <future>

#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "AppImages.h"
#include "Clock.h"
#include "CopyByteMeter.h"
#include "DeviceLibraryFiles.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "Log.h"
#include "Orvane11AppDelegate.h"
#include "QELDeviceContentView.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceInterface.h"
#include "QELDeviceMediaLibrary.h"
#include "QELITunesLibrary.h"
#include "QELLookingForDeviceView.h"
#include "QELMediaPlayer.h"
#include "QELPagedView.h"
#include "QELReadingDeviceView.h"
#include "ReadStallWatch.h"

namespace {

// Says once that the window drew the shown page. Its first frame is where
// the graphics stack builds (and caches on disk) what it draws with: a run
// that says this came through that, and a check of the drawing waits for it.
class FirstDrawing : public QObject {
public:
    FirstDrawing(QWidget* page, QString name)
        : QObject(page)
        , m_name(std::move(name))
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // The frame this paint belongs to is put on screen before the
            // next event is handled.
            QTimer::singleShot(0, this, [this] {
                qCInfo(lcOrvane).noquote()
                    << QStringLiteral("The window drew the content of %1").arg(m_name);
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QString m_name;
    bool m_painted = false;
};

// A device read that makes no progress for this long offers Cancel.
// The copies of one read end by this deadline whatever the device does.
constexpr int kReadDeadlineMs = 10 * 60 * 1000;

// The volume icon of a disk-mode iPod; a null image when it has none. Worker threads.
QImage volumeIcon(QELDeviceInterface& device)
{
    const QString name = QStringLiteral(".VolumeIcon.icns");
    if (!device.fileExistsAtPath(name))
        return {};
    const auto info = device.getFileInfo(name);
    const qint64 size = info ? info->value(QStringLiteral("NSFileSize")).toLongLong() : 0;
    QImage image;
    if (size > 0 && size < (qint64(64) << 20)) {
        const auto data =
            device.getDataContentsAtPathStartingAtPostisionForLength(name, 0, quint32(size));
        if (data)
            image.loadFromData(*data);
    }
    return image;
}

// The device as the log names it: "“Ada's iPhone” (iPhone, iOS 17.2)".
QString describedDevice(const QELDeviceInformation& information)
{
    const QString kind = information.deviceTypeString().isEmpty() ? QStringLiteral("device")
                                                                  : information.deviceTypeString();
    QString text = information.deviceName().isEmpty()
        ? QStringLiteral("The %1").arg(kind)
        : QStringLiteral("“%1” (%2").arg(information.deviceName(), kind);
    if (!information.iOSVersion().isEmpty())
        text += (information.deviceName().isEmpty() ? QStringLiteral(" on iOS ")
                                                    : QStringLiteral(", iOS "))
            + information.iOSVersion();
    if (!information.deviceName().isEmpty())
        text += QLatin1Char(')');
    return text;
}

// What the reading page and the status panel say when the device stopped
// answering during a read: the device by its name when it has one.
QString stoppedAnsweringText(const QELDeviceInformation& information)
{
    return information.deviceName().isEmpty()
        ? L("DEVICESTOPPEDANSWERING")
        : L("NAMEDDEVICESTOPPEDANSWERING").arg(information.deviceName());
}

// Runs `fn` on the main thread without waiting.
template <class Fn> void post(QObject* receiver, Fn&& fn)
{
    QMetaObject::invokeMethod(receiver, std::forward<Fn>(fn), Qt::QueuedConnection);
}

} // namespace

// Carries one read's events to the main thread with the read's generation,
// so the main thread can drop those of a read that is no longer current.
class Orvane11AppDelegate::ReadRelay : public QELDeviceMediaLibraryEventsProtocol,
                                       public QELDeviceImageLibraryEventProtocol {
public:
    ReadRelay(Orvane11AppDelegate* owner, quint64 generation)
        : m_owner(owner)
        , m_generation(generation)
    {
    }

    void OnDeviceMediaLibaryReadCompleteEvent(
        const DeviceMediaLibraryReadCompleteArguments& arguments) override
    {
        completeSent.store(true);
        const bool ok = arguments.readSuccesfull();
        post(m_owner, [o = m_owner, g = m_generation, ok] {
            o->_workerOnDeviceMediaLibaryReadCompleteEvent(g, ok);
        });
    }
    void OnDeviceMediaLibraryReadProgressEvent(const QString& progress) override
    {
        post(m_owner, [o = m_owner, g = m_generation, progress] {
            o->_workerOnDeviceMediaLibraryReadProgressEvent(g, progress);
        });
    }
    void OnDeviceMediaLibraryReadPlaylistName(const QString& name) override
    {
        post(m_owner, [o = m_owner, g = m_generation, name] {
            o->_workerOnDeviceMediaLibraryReadPlaylistName(g, name);
        });
    }
    void OnDeviceImageLibraryDatabaseReadComplete(
        const QELDeviceImageLibraryDatabaseReadCompleteArguments&) override
    {
        post(m_owner, [o = m_owner, g = m_generation] {
            o->_workerOnDeviceImageLibraryDatabaseReadComplete(g);
        });
    }

    std::atomic<bool> completeSent{false};

private:
    Orvane11AppDelegate* m_owner;
    quint64 m_generation;
};

// --- Device events ---

void Orvane11AppDelegate::OnDeviceConnected(const QELDeviceConnectivityArguments& arguments)
{
    if (m_quitting.load())
        return;
    post(this, [this, arguments] { _workerOnDeviceConnected(arguments); });
}

void Orvane11AppDelegate::OnDeviceDisconnected(const QELDeviceConnectivityArguments&)
{
    if (m_quitting.load())
        return;
    post(this, [this] { _onDeviceDisconnectedthreadSafe(); });
}

void Orvane11AppDelegate::_workerOnDeviceConnected(const QELDeviceConnectivityArguments& arguments)
{
    if (m_quitting.load() || !m_deviceInterface)
        return;
    if (arguments.deviceOperatingSystemType() == 1 && !arguments.success()) {
        // The device came back before its departure was confirmed but its
        // new connection is not usable (yet): the read of the old one is
        // dropped and the page says what the device needs, as after a departure.
        if (readOfReplacedConnection())
            _onDeviceDisconnectedthreadSafe();
        if (!m_lookingForDeviceView)
            return;
        // The status panel says what the page says.
        switch (arguments.devicePairingStatus()) {
        case 4:
            m_lookingForDeviceView->showTrustDeclinedBox(true);
            setHUDInformation(L("TRUSTDECLINED"), QString());
            break;
        case 3:
            m_lookingForDeviceView->showTrustDeviceBox(true);
            setHUDInformation(L("TRUSTDEVICE"), QString());
            break;
        case 2:
            m_lookingForDeviceView->showEnterPasscodeBox(true);
            setHUDInformation(L("ENTERPASSCODE"), QString());
            break;
        case 0: {
            const QString failure = arguments.failureReason().isEmpty()
                ? QString()
                : LocalizedStrings::text(arguments.failureReason());
            m_lookingForDeviceView->showDefaultInstructions(true);
            m_lookingForDeviceView->setConnectionFailure(
                failure, arguments.failureReason() == QLatin1String("DEVICENOTANSWERING"));
            // A device is plugged in: the panel says what it does, not
            // that one should be connected.
            if (arguments.failureReason() == QLatin1String("DEVICENOTANSWERINGYET"))
                setHUDInformation(failure, QString());
            else
                setHUDInformation(L("LOOKINGFORDEVICE"), failure);
            break;
        }
        default:
            break;
        }
        return;
    }

    setHUDInformation(L("READINGDEVICECONTENTS"), L("PLEASEWAIT"));
    if (!m_readingDeviceView) {
        m_readingDeviceView = new QELReadingDeviceView(m_mainContentView->rect());
        m_readingDeviceView->setDelegate(this);
        connect(m_readingDeviceView, &QELReadingDeviceView::tryAgainClicked, this, [this] {
            if (m_quitting.load() || !m_deviceInterface)
                return;
            // The call the earlier read still waits in is given up, not
            // waited for: the new read starts at once on a new connection.
            if (m_readCancel)
                m_readCancel->store(true);
            m_deviceInterface->abandonFileConnection();
            _workerOnDeviceConnected(m_readArguments);
        });
    }
    m_readingDeviceView->addToSuperview(m_mainContentView);

    QELDeviceInformation information = arguments.deviceInformation();
    const bool diskMode = information.deviceOperatingSystemType() == 0;
    // Every read starts with a picture, which also forgets the cancel of an
    // earlier read; a device without one shows the generic picture.
    m_readingDeviceView->setDeviceImage(
        information.deviceImage().isNull() ? AppImages::pixmap(QStringLiteral("device-generic"),
                                                               QSize(128, 128), m_readingDeviceView)
                                           : QPixmap::fromImage(information.deviceImage()));
    m_readingDeviceView->setDeviceTypeString(information.deviceTypeString());
    m_readingDeviceView->setCancelButtonHidding(true);
    m_readingDeviceView->removeAllOtherSubViews();
    m_deviceInformation = information;
    m_readingDeviceView->setProgressText(L("FINDINGMEDIALIBRARY"));

    // A new connection: an earlier read still running belongs to a device
    // that left; it is cancelled and the new read waits for it to end.
    m_readConnection.store(arguments.connection());
    const quint64 generation = ++m_readGeneration;
    {
        std::lock_guard<std::mutex> lock(m_runningMutex);
        if (m_runningMediaLibrary)
            m_runningMediaLibrary->cancel();
    }
    const qint64 operatingSystem = m_deviceInterface->connectedDeviceOperatingSystem();
    m_readArguments = arguments;
    if (m_readCancel)
        m_readCancel->store(true);
    m_readCancel = std::make_shared<std::atomic<bool>>(false);
    m_readWatch->start();
    startWorker([this, generation, operatingSystem, diskMode, cancel = m_readCancel] {
        // A disk-mode iPod's picture is its volume icon, read here like every
        // other device file: it arrives before the read's end, which shows the content page.
        if (diskMode) {
            const QImage image = volumeIcon(*m_deviceInterface);
            if (!image.isNull()) {
                post(this, [this, generation, image] {
                    if (!isCurrentRead(generation))
                        return;
                    m_deviceInformation.setDeviceImage(image);
                    if (m_readingDeviceView)
                        m_readingDeviceView->setDeviceImage(QPixmap::fromImage(image));
                });
            }
        }
        _workerReadDeviceMediaLibrary(generation, operatingSystem, cancel);
    });
}

bool Orvane11AppDelegate::readOfReplacedConnection() const
{
    const quint64 connection = m_readConnection.load();
    return connection != 0 && m_deviceInterface
        && m_deviceInterface->currentConnection() != connection;
}

bool Orvane11AppDelegate::isCurrentRead(quint64 generation) const
{
    // A quick unplug and replug replaces the connection without a departure;
    // the new connection's own read follows, and the old one's end (a
    // failure, or files read over the new connection) is never shown.
    return generation == m_readGeneration.load() && !readOfReplacedConnection();
}

void Orvane11AppDelegate::noteReadProgress()
{
    if (m_readWatch)
        m_readWatch->noteProgress();
}

bool Orvane11AppDelegate::readStalled() const { return m_readWatch && m_readWatch->stalled(); }

void Orvane11AppDelegate::checkReadProgress()
{
    // Only while the reading page is shown.
    if (m_quitting.load() || !m_readingDeviceView || !m_readingDeviceView->isVisible()
        || QELPagedView::subviewsOf(m_mainContentView).value(0) != m_readingDeviceView) {
        m_readWatch->stop();
        return;
    }
    if (readStalled() && m_readingDeviceView->buttonCancel()->isHidden()
        && m_readingDeviceView->tryAgainButton()->isHidden()
        && !m_readingDeviceView->wasCancelled()) {
        qCInfo(lcOrvane).noquote()
            << QStringLiteral("Reading %1 (iOS %2) made no progress for %3 s: Cancel is offered")
                   .arg(m_deviceInformation.deviceName(), m_deviceInformation.iOSVersion())
                   .arg(ReadStallWatch::kStallMs / 1000);
        m_readingDeviceView->setCancelButtonHidding(false);
    }
}

void Orvane11AppDelegate::_workerReadGaveUp(quint64 generation)
{
    if (!isCurrentRead(generation) || m_quitting.load())
        return;
    // What this read still reports is dropped; Try Again starts a new one.
    ++m_readGeneration;
    if (m_readWatch)
        m_readWatch->stop();
    const QString text = stoppedAnsweringText(m_deviceInformation);
    qCWarning(lcOrvane).noquote() << describedDevice(m_deviceInformation)
                                  << "stopped answering during the read: Try Again is offered";
    if (m_readingDeviceView)
        m_readingDeviceView->showDeviceStoppedAnswering(text);
    setHUDInformation(text, QString());
}

void Orvane11AppDelegate::_workerReadDeviceMediaLibrary(quint64 generation, qint64 operatingSystem,
                                                        std::shared_ptr<std::atomic<bool>> cancel)
{
    std::lock_guard<std::mutex> readLock(m_readMutex);
    if (m_quitting.load() || !isCurrentRead(generation))
        return;
    noteReadProgress();
    auto relay = std::make_shared<ReadRelay>(this, generation);
    QELDeviceInterface* device = m_deviceInterface.get();
    _removeTemporaryFiles();
    const QString folder = Locations::temporaryFolder();

    // Every block of a large file that arrives is progress too.
    struct ProgressMeter : CopyByteMeter {
        Orvane11AppDelegate* owner;
        explicit ProgressMeter(Orvane11AppDelegate* o)
            : owner(o)
        {
        }
        void bytesMoved(quint64) override { owner->noteReadProgress(); }
    } meter(this);
    CopyByteMeter* const previousMeter = CopyByteMeter::threadMeter();
    CopyByteMeter::setThreadMeter(&meter);
    struct RestoreMeter {
        CopyByteMeter* previous;
        ~RestoreMeter() { CopyByteMeter::setThreadMeter(previous); }
    } restoreMeter{previousMeter};

    // The copies have a deadline as a whole, besides the device library's
    // time-out of each call.
    DeviceLibraryFiles::Options files;
    files.operatingSystem = operatingSystem;
    files.folder = folder;
    files.cancel = cancel.get();
    files.stopped = [this] { return m_quitting.load(); };
    files.progress = [this] { noteReadProgress(); };
    files.makeArtwork = [this, folder](ArtworkDatabase kind, const QString& name) {
        return m_env.makeArtworkReader ? m_env.makeArtworkReader(kind, folder, name) : nullptr;
    };
    files.deadline =
        std::chrono::steady_clock::now() + Clock::scaled(Clock::Milliseconds(kReadDeadlineMs));
    const DeviceLibraryFiles::Result copied = DeviceLibraryFiles::copy(*device, files);
    const std::shared_ptr<QELDeviceImageLibraryReader> artwork = copied.artwork;

    if (copied.gaveUp) {
        post(this, [this, generation] { _workerReadGaveUp(generation); });
        return;
    }
    // The computer could not take the copies: no fault of the device's, and
    // no read of what was not copied.
    if (!copied.localFailure.isEmpty()) {
        qCWarning(lcOrvane).noquote()
            << "The music list could not be copied to the computer:" << copied.localFailure;
        post(this, [this, generation, cause = copied.localFailure] {
            if (isCurrentRead(generation) && m_readWatch)
                m_readWatch->stop();
            _setReadMusicLibraryFailNotice(generation, cause);
        });
        return;
    }
    // A read given up meanwhile (Try Again started another) ends here: its
    // copies are incomplete, and the new read needs the folder.
    if (!isCurrentRead(generation))
        return;

    // The libraries travel to the main thread by value, ahead of the read's events.
    auto library = std::make_shared<QELDeviceMediaLibrary>(
        folder.isEmpty() ? QStringLiteral("/nonexistent") : folder);
    library->setDelegate(relay.get());
    library->setDeviceInterface(device);
    if (artwork) {
        artwork->setDelegate(relay.get());
        artwork->setDeviceInterface(device);
    }
    post(this, [this, generation, library, artwork, relay] {
        _workerOnLibrariesMade(generation, library, artwork, relay);
    });
    {
        std::lock_guard<std::mutex> lock(m_runningMutex);
        m_runningMediaLibrary = library;
    }
    const bool read = !m_quitting.load() && library->readMediaLibrary();
    {
        std::lock_guard<std::mutex> lock(m_runningMutex);
        if (m_runningMediaLibrary == library)
            m_runningMediaLibrary.reset();
    }
    library->setDelegate(nullptr);
    if (!read) {
        qCWarning(lcOrvane) << "Error reading Media Library";
        qCWarning(lcOrvane).noquote() << "Temporary directory :" << folder;
        // A read that failed with its event ends through the fail notice
        // that the event leads to; one without (no temporary folder) ends
        // here. Either way the content page is shown once, without libraries.
        if (!relay->completeSent.load())
            post(this, [this, generation] { _setReadMusicLibraryFailNotice(generation); });
    }
}

void Orvane11AppDelegate::_workerOnLibrariesMade(
    quint64 generation, std::shared_ptr<QELDeviceMediaLibrary> library,
    std::shared_ptr<QELDeviceImageLibraryReader> artwork, std::shared_ptr<ReadRelay> relay)
{
    if (!isCurrentRead(generation))
        return;
    // A new read never keeps the artwork reader of an earlier one.
    m_mediaLibrary = std::move(library);
    m_imageLibrary = std::move(artwork);
    m_readRelay = std::move(relay);
}

void Orvane11AppDelegate::OnDeviceMediaLibaryReadCompleteEvent(
    const DeviceMediaLibraryReadCompleteArguments& arguments)
{
    const bool ok = arguments.readSuccesfull();
    post(this, [this, g = m_readGeneration.load(), ok] {
        _workerOnDeviceMediaLibaryReadCompleteEvent(g, ok);
    });
}

void Orvane11AppDelegate::OnDeviceMediaLibraryReadProgressEvent(const QString& progress)
{
    post(this, [this, g = m_readGeneration.load(), progress] {
        _workerOnDeviceMediaLibraryReadProgressEvent(g, progress);
    });
}

void Orvane11AppDelegate::OnDeviceMediaLibraryReadPlaylistName(const QString& name)
{
    post(this, [this, g = m_readGeneration.load(), name] {
        _workerOnDeviceMediaLibraryReadPlaylistName(g, name);
    });
}

void Orvane11AppDelegate::_workerOnDeviceMediaLibraryReadProgressEvent(quint64 generation,
                                                                       const QString& progress)
{
    if (isCurrentRead(generation) && m_readingDeviceView) {
        noteReadProgress();
        m_readingDeviceView->setProgressText(progress);
    }
}

void Orvane11AppDelegate::_workerOnDeviceMediaLibraryReadPlaylistName(quint64 generation,
                                                                      const QString& name)
{
    if (isCurrentRead(generation) && m_readingDeviceView) {
        noteReadProgress();
        m_readingDeviceView->setPlaylistName(name);
    }
}

void Orvane11AppDelegate::_workerOnDeviceMediaLibaryReadCompleteEvent(quint64 generation,
                                                                      bool readSuccesfull)
{
    if (!isCurrentRead(generation))
        return;
    // The device's part of the read is over: what follows reads local copies.
    if (m_readWatch)
        m_readWatch->stop();
    if (m_readingDeviceView)
        m_readingDeviceView->setCancelButtonHidding(true);
    if (!readSuccesfull) {
        post(this, [this, generation] { _setReadMusicLibraryFailNotice(generation); });
        return;
    }
    if (std::shared_ptr<QELDeviceImageLibraryReader> artwork = m_imageLibrary) {
        if (m_readingDeviceView)
            m_readingDeviceView->setProgressText(L("PROCESSINGARTWORK"));
        // The relay that the reader reports to lives as long as the read.
        startWorker([artwork, relay = m_readRelay] { artwork->readImageDatabase(); });
    } else {
        _workerOnDeviceImageLibraryDatabaseReadComplete(generation);
    }
}

void Orvane11AppDelegate::OnDeviceImageLibraryDatabaseReadComplete(
    const QELDeviceImageLibraryDatabaseReadCompleteArguments&)
{
    post(this, [this, g = m_readGeneration.load()] {
        _workerOnDeviceImageLibraryDatabaseReadComplete(g);
    });
}

void Orvane11AppDelegate::_workerOnDeviceImageLibraryDatabaseReadComplete(quint64 generation)
{
    if (!isCurrentRead(generation) || !m_itunesLibrary)
        return;
    m_iTunesReadGeneration = generation;
    m_itunesLibrary->startReadingITunesLibrary();
    if (m_readingDeviceView)
        m_readingDeviceView->setProgressText(L("READINGITUNESLIBRARY"));
}

void Orvane11AppDelegate::OnITunesLibraryLoadCompleteWithArguments(
    const QELITunesLibraryReadCompleteArguments&)
{
    if (QThread::currentThread() == thread()) {
        _workerOnITunesLibraryLoadComplete(m_iTunesReadGeneration);
        return;
    }
    // Waits until the main thread has shown the content page, but never past
    // the shutdown, which waits for this thread.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> shown = done->get_future();
    post(this, [this, done] {
        _workerOnITunesLibraryLoadComplete(m_iTunesReadGeneration);
        done->set_value();
    });
    while (shown.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (m_quitting.load())
            return;
    }
}

void Orvane11AppDelegate::_workerOnITunesLibraryLoadComplete(quint64 generation)
{
    if (!isCurrentRead(generation) || m_quitting.load())
        return;
    _readingDeviceComplete();
}

void Orvane11AppDelegate::_readingDeviceComplete()
{
    // Once per read: a later hop of the same read finds it already shown.
    ++m_readGeneration;
    try {
        showContentPage(true);
    } catch (const std::exception& e) {
        qCWarning(lcOrvane).noquote() << QString::fromUtf8(e.what());
    }
}

void Orvane11AppDelegate::_setReadMusicLibraryFailNotice(quint64 generation, const QString& cause)
{
    if (!isCurrentRead(generation) || m_quitting.load())
        return;
    ++m_readGeneration;
    try {
        showContentPage(false, cause);
    } catch (const std::exception& e) {
        qCWarning(lcOrvane).noquote() << QString::fromUtf8(e.what());
    }
}

void Orvane11AppDelegate::showContentPage(bool withLibraries, const QString& failure)
{
    if (m_deviceContentView) {
        // Also after a failed read: the list must be the new device's.
        m_deviceContentView->DisplayCategoriesForDevice(m_deviceInformation.deviceType());
    } else {
        m_deviceContentView = new QELDeviceContentView(
            m_mainContentView->rect(), m_deviceInformation, m_deviceInterface.get());
    }
    m_deviceContentView->setLibraryReadFailure(failure);
    // The files this read refused say why it failed; a failure of the
    // computer's comes before any file was read.
    m_deviceContentView->setLibraryRefusals(!withLibraries && failure.isEmpty() && m_mediaLibrary
                                                ? m_mediaLibrary->readFailures()
                                                : QStringList());
    if (withLibraries)
        m_deviceContentView->setDeviceMediaLibraryWithITunesLibraryWithArtwork(
            m_mediaLibrary, m_itunesLibrary, m_imageLibrary);
    else
        m_deviceContentView->setDeviceMediaLibraryWithITunesLibraryWithArtwork(nullptr, nullptr,
                                                                               nullptr);
    m_deviceContentView->setDelegate(this, this);
    m_deviceContentView->addToSuperview(m_mainContentView);
    m_deviceContentView->removeAllOtherSubViews();
    clearHUD();
    // Shown once more after the device came back, then left to what follows;
    // what was kept for this device is seen now, what was kept for another
    // one is said again when that one is back.
    showKeptCopyEnd(true);
    m_keptCopyEnd.reset();
    m_keptNotes.seenOn(connectedDevice());
    _enableControlBarControls(true);
    // The notices of the selected category reach the delegate now it is set;
    // after the whole bar was enabled, so they switch off what it lacks.
    m_deviceContentView->resendAvailability();
    ++m_contentPageShowCount;
    qCInfo(lcOrvane).noquote() << QStringLiteral("The content of %1 is shown%2")
                                      .arg(m_deviceInformation.deviceName(),
                                           failure.isEmpty()
                                               ? QString()
                                               : QStringLiteral(" (%1)").arg(failure));
    new FirstDrawing(m_deviceContentView, m_deviceInformation.deviceName());
}

void Orvane11AppDelegate::_onDeviceDisconnectedthreadSafe()
{
    if (m_quitting.load())
        return;
    // Whatever the departed device's read still does is dropped from now on.
    ++m_readGeneration;
    m_readConnection.store(0);
    {
        std::lock_guard<std::mutex> lock(m_runningMutex);
        if (m_runningMediaLibrary)
            m_runningMediaLibrary->cancel();
    }
    if (!m_lookingForDeviceView)
        m_lookingForDeviceView = new QELLookingForDeviceView(m_mainContentView->rect());
    m_lookingForDeviceView->addToSuperview(m_mainContentView);
    m_lookingForDeviceView->removeAllOtherSubViews();
    _enableControlBarControls(false);
    // The departed device's tracks cannot play any more.
    if (m_mediaPlayer)
        m_mediaPlayer->clearPlayQueueWithStop(true);
    clearHUD();
    setHUDInformation(L("LOOKINGFORDEVICE"), QString());
    // The end of a copy outlives the device's departure: the page asks for
    // the device, the panel keeps telling what became of the copy and of
    // the work after its end.
    showKeptCopyEnd(true);
    m_lookingForDeviceView->showDefaultInstructions(true);
    m_lookingForDeviceView->setConnectionFailure(QString());
    m_lookingForDeviceView->setDeviceServiceRunning(!m_env.deviceServiceRunning
                                                    || m_env.deviceServiceRunning());
    if (m_mediaLibrary)
        m_mediaLibrary->close();
    if (m_imageLibrary)
        m_imageLibrary->close();
    if (m_deviceContentView)
        m_deviceContentView->ResetAllContentViews();
    // The read worker of the departed device empties the folder when the
    // next read starts; emptying it here while that worker may still be
    // copying is harmless, as its results are dropped.
    _removeTemporaryFiles();
}

void Orvane11AppDelegate::OnReadingDeviceViewCancelRequest()
{
    if (m_readCancel)
        m_readCancel->store(true);
    {
        std::lock_guard<std::mutex> lock(m_runningMutex);
        if (m_runningMediaLibrary)
            m_runningMediaLibrary->cancel();
    }
    // A read that made no progress for a while waits on a device that
    // stopped answering: it is given up now, not after the device library's
    // time-outs (after the page has shown its own cancel text).
    if (m_readWatch && m_readWatch->watching() && readStalled()) {
        qCInfo(lcOrvane) << "The read was cancelled while the device did not answer";
        post(this, [this, generation = m_readGeneration.load()] { _workerReadGaveUp(generation); });
    }
}
