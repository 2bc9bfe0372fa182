// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELAppsView.h"

#include <algorithm>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "CopyFailure.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "QELAppDetailSummary.h"
#include "QELAppListModel.h"
#include "QELAppLoadProgressInfo.h"
#include "QELAppsFilterModel.h"
#include "QELCollectionAppsView.h"
#include "QELCopyApps.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceInterface.h"
#include "QELTransferApps.h"
#include "RunningJobs.h"

namespace {

QString installingTitle() { return L("INSTALLINGAPPS"); }

// Whether the device left while the calling thread's install or uninstall
// talked to it.
bool deviceGoneOnThisThread()
{
    // CopyFailures keeps its record per thread, so this must run on the worker thread that did the
    // device work, before the result is posted to the main thread.
    const CopyFailure last = CopyFailures::last();
    return last == CopyFailure::DeviceDisconnected
        || last == CopyFailure::DeviceDisconnectedPartialLeft;
}

QStringList choosePackagesWithPanel(QWidget* parent)
{
    QFileDialog panel(parent, L("CHOOSEAPPSTOINSTALL"),
                      QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setOption(QFileDialog::ReadOnly);
    panel.setNameFilters(
        {L("APPPACKAGES") + QStringLiteral(" (*.ipa)"), L("ALLFILES") + QStringLiteral(" (*)")});
    panel.setLabelText(QFileDialog::Accept, L("INSTALLAPPS"));
    // A dialog that did not run, or was dismissed, gives an empty list, and the caller then does
    // nothing.
    if (!QELDeviceCategoryContentView::runDialog(panel) || panel.result() != QDialog::Accepted)
        return {};
    return panel.selectedFiles();
}

bool confirmUninstallWithAlert(const QStringList& names, QWidget* parent)
{
    QMessageBox box(QMessageBox::Warning, L("CONFIRMUNINSTALL"),
                    LocalizedStrings::text(QStringLiteral("CONFIRMUNINSTALLDETAIL"))
                        .arg(names.join(QLatin1Char('\n'))),
                    QMessageBox::Cancel, parent);
    QPushButton* proceed = box.addButton(L("UNINSTALLAPPS"), QMessageBox::DestructiveRole);
    // With Cancel as the default, Enter does not uninstall; only a click on the destructive button
    // returns true.
    box.setDefaultButton(QMessageBox::Cancel);
    return QELDeviceCategoryContentView::runDialog(box) && box.clickedButton() == proceed;
}

QWidget* centredLabelPage(QLabel** label, const QString& name, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    page->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(page);
    *label = new QLabel(page);
    (*label)->setAlignment(Qt::AlignCenter);
    (*label)->setWordWrap(true);
    // The layout holds stretch, label, stretch, at positions 0, 1 and 2. The constructor relies on
    // this when it inserts the install button at 2.
    layout->addStretch(1);
    layout->addWidget(*label);
    layout->addStretch(1);
    return page;
}

} // namespace

// What a load hands to the main thread, in one piece.
struct QELAppsView::LoadResult {
    QStringList applicationIDs;
    std::vector<std::shared_ptr<QELAppDetailSummary>> apps;
    // Whether the apps service could be started; an empty list with this false means the device
    // was not read.
    bool opened = false;
    // Set when the per-app loop saw _userCancelRequested, or when the flag was set by the time the
    // worker ended.
    bool cancelled = false;
};

QELAppsView::QELAppsView(const QRect& frame, QWidget* parent)
    : QELDeviceCategoryContentView(frame, parent)
    , m_chooseFiles(choosePackagesWithPanel)
    , m_confirmUninstall(confirmUninstallWithAlert)
{
    setObjectName(QStringLiteral("QELAppsView"));
    m_container = new QWidget;
    m_container->setObjectName(QStringLiteral("viewContainer"));
    auto* containerLayout = new QVBoxLayout(m_container);
    containerLayout->setContentsMargins(0, 0, 0, 0);

    // The loading page.
    m_loadingAppsView = new QWidget(m_container);
    m_loadingAppsView->setObjectName(QStringLiteral("loadingAppsView"));
    m_loadingAppsView->setAutoFillBackground(true);
    {
        auto* layout = new QVBoxLayout(m_loadingAppsView);
        m_labelLoadingAppsStatus = new QLabel(L("LOADINGAPPS"), m_loadingAppsView);
        m_labelLoadingAppsStatus->setObjectName(QStringLiteral("labelLoadingAppsStatus"));
        m_labelLoadingAppsStatus->setAlignment(Qt::AlignCenter);
        m_progressIndicatorLoadingApps = new QProgressBar(m_loadingAppsView);
        m_progressIndicatorLoadingApps->setObjectName(
            QStringLiteral("progressIndicatorLoadingApps"));
        m_progressIndicatorLoadingApps->setTextVisible(false);
        m_progressIndicatorLoadingApps->setMaximumWidth(320);
        // A range of 0 to 0 makes QProgressBar show a busy indicator until the first progress
        // event sets a real maximum.
        m_progressIndicatorLoadingApps->setRange(0, 0);
        layout->addStretch(1);
        layout->addWidget(m_labelLoadingAppsStatus);
        layout->addWidget(m_progressIndicatorLoadingApps, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }

    // The grid page: the buttons and the count line above the grid.
    m_viewContentView = new QWidget(m_container);
    m_viewContentView->setObjectName(QStringLiteral("viewContentView"));
    {
        auto* layout = new QVBoxLayout(m_viewContentView);
        auto* bar = new QHBoxLayout;
        m_buttonInstall = new QPushButton(L("INSTALLAPPS"), m_viewContentView);
        m_buttonInstall->setObjectName(QStringLiteral("buttonInstallApp"));
        m_buttonUninstall = new QPushButton(L("UNINSTALLAPPS"), m_viewContentView);
        m_buttonUninstall->setObjectName(QStringLiteral("buttonUninstallApp"));
        auto* copyToMac = new QPushButton(L("COPYTOMAC"), m_viewContentView);
        copyToMac->setObjectName(QStringLiteral("buttonCopyToMac"));
        auto* copyToITunes = new QPushButton(L("COPYTOITUNES"), m_viewContentView);
        copyToITunes->setObjectName(QStringLiteral("buttonCopyToITunes"));
        m_labelStatus = new QLabel(m_viewContentView);
        m_labelStatus->setObjectName(QStringLiteral("labelStatus"));
        bar->addWidget(m_buttonInstall);
        bar->addWidget(m_buttonUninstall);
        bar->addWidget(copyToMac);
        bar->addWidget(copyToITunes);
        bar->addStretch(1);
        bar->addWidget(m_labelStatus);
        layout->addLayout(bar);
        m_grid = new QELCollectionAppsView(m_viewContentView);
        layout->addWidget(m_grid, 1);
        connect(m_buttonInstall, &QPushButton::clicked, this,
                &QELAppsView::buttonInstallAppClicked);
        connect(m_buttonUninstall, &QPushButton::clicked, this,
                &QELAppsView::menuUninstallAppClicked);
        connect(copyToMac, &QPushButton::clicked, this, &QELAppsView::menuCopyToMacClicked);
        connect(copyToITunes, &QPushButton::clicked, this, &QELAppsView::menuCopyToITunesClicked);
    }

    m_viewNoAppsInstalled =
        centredLabelPage(&m_labelNoApps, QStringLiteral("viewNoAppsInstalled"), m_container);
    m_labelNoApps->setText(L("NOAPPSINSTALLED"));
    // The no-apps page keeps the install button: an empty device can get apps.
    {
        auto* install = new QPushButton(L("INSTALLAPPS"), m_viewNoAppsInstalled);
        install->setObjectName(QStringLiteral("buttonInstallAppNoApps"));
        // Inserting at 2 places the button under the label and above the bottom stretch, which
        // moves to position 3.
        static_cast<QVBoxLayout*>(m_viewNoAppsInstalled->layout())
            ->insertWidget(2, install, 0, Qt::AlignHCenter);
        connect(install, &QPushButton::clicked, this, &QELAppsView::buttonInstallAppClicked);
    }

    // All three pages share one layout; showPage keeps exactly one of them visible.
    for (QWidget* page : {m_loadingAppsView, m_viewContentView, m_viewNoAppsInstalled})
        containerLayout->addWidget(page);
    setView(m_container);

    m_model = new QELAppListModel(this);
    m_filter = new QELAppsFilterModel(this);
    m_filter->setSourceModel(m_model);
    // The grid shows the filter model, not the list model. Grid rows are filter rows and must be
    // mapped back with mapToSource, as shownApps and selectedApps do.
    m_grid->setModel(m_filter);
    connect(m_grid, &QELCollectionAppsView::iconChanged, m_model, &QELAppListModel::iconChanged);
    showPage(m_loadingAppsView);
}

QELAppsView::~QELAppsView()
{
    // The delegate is cleared only while it is this view, so a delegate set by another object is
    // left alone.
    if (deviceInterface() && deviceInterface()->applicationInstallDelegate() == this)
        deviceInterface()->setApplicationInstallDelegate(nullptr);
    // A load still running stops at its next app.
    _userCancelRequested = true;
    // An install stops at its next block rather than keeping the view.
    for (const auto& cancel : m_installCancels)
        cancel->store(true);
    // Jobs first: their workers post to this view.
    _copyApps.reset();
    // The jobs are released before the workers are joined, because the jobs' workers post to this
    // view.
    _transferApps.reset();
    m_workers.stopAndJoinAll();
}

void QELAppsView::showPage(QWidget* page)
{
    for (QWidget* each : {m_loadingAppsView, m_viewContentView, m_viewNoAppsInstalled})
        each->setVisible(each == page);
}

QString QELAppsView::shownPage() const
{
    // isVisibleTo(m_container) is used so the answer does not depend on whether the view itself is
    // shown.
    if (m_viewContentView->isVisibleTo(m_container))
        return QStringLiteral("apps");
    if (m_viewNoAppsInstalled->isVisibleTo(m_container))
        return QStringLiteral("noApps");
    return QStringLiteral("loading");
}

QString QELAppsView::countLine(int count) { return Ln("XAPPS", count) + L("LOADED"); }

QStringList QELAppsView::installablePackages(const QStringList& chosen)
{
    QStringList packages;
    for (const QString& file : chosen) {
        // The suffix test ignores case. The length check drops a file named only ".ipa": "/x/.ipa"
        // has a file name of length 4 and is dropped, while "a.ipa" has length 5 and is kept.
        if (file.endsWith(QLatin1String(".ipa"), Qt::CaseInsensitive)
            && QFileInfo(file).fileName().size() > 4)
            packages.append(file);
    }
    return packages;
}

// --- Loading -------------------------------------------------------------

void QELAppsView::loadApps()
{
    // Any number of requests during a load collapse into a single reload after it.
    if (m_loading) {
        // Runs once after the running load, which shares the connection.
        m_loadPending = true;
        return;
    }
    m_loading = true;
    m_loadPending = false;
    m_progressIndicatorLoadingApps->setRange(0, 0);
    m_labelLoadingAppsStatus->setText(L("LOADINGAPPS"));
    showPage(m_loadingAppsView);
    QELDeviceInterface* device = deviceInterface();
    m_grid->setDeviceInterface(device);
    m_workers.reapFinished();
    // If no worker could start, the flag is cleared so a later request can try again; the loading
    // page stays shown.
    if (!m_workers.start([this, device] { _loadAppsWorkerThread(device); }))
        m_loading = false;
}

void QELAppsView::_loadAppsWorkerThread(QELDeviceInterface* device)
{
    auto result = std::make_shared<LoadResult>();
    if (!device)
        qCWarning(lcOrvane) << "NIL DI !!";
    if (device) {
        result->opened = device->StartAppsService();
        result->applicationIDs = device->getAppIDList();
        if (!result->applicationIDs.isEmpty()) {
            // The cancel flag is reset only when there are apps to fetch.
            _userCancelRequested = false;
            const int count = static_cast<int>(result->applicationIDs.size());
            // Progress is 1-based and posted before each fetch, so three apps report 1/3, 2/3 and
            // 3/3.
            int n = 1;
            for (const QString& id : std::as_const(result->applicationIDs)) {
                if (_userCancelRequested) {
                    result->cancelled = true;
                    break;
                }
                QELAppLoadProgressInfo info{
                    double(n), double(count),
                    LocalizedStrings::text(QStringLiteral("LOADINGAPPXOFY")).arg(n).arg(count)};
                // The info is copied into the lambda, and the widgets are touched only on the main
                // thread.
                QMetaObject::invokeMethod(
                    this, [this, info] { _updateLoadProgress(info); }, Qt::QueuedConnection);
                const std::optional<AppDetail> detail = device->GetAppDetailByBundleId(id);
                auto app = std::make_shared<QELAppDetailSummary>();
                // An app whose details could not be read is still added with empty fields, so an
                // uncancelled load has one entry per ID.
                if (detail) {
                    app->setBundleName(detail->bundleDisplayName);
                    app->setBundleID(detail->bundleId);
                    app->setBundleVersion(detail->bundleVersion);
                }
                result->apps.push_back(std::move(app));
                ++n;
            }
            // A stable sort keeps the device's order among apps that nameOrder ranks equal.
            std::stable_sort(result->apps.begin(), result->apps.end(),
                             [](const auto& a, const auto& b) {
                                 return QELAppDetailSummary::nameOrder(*a, *b);
                             });
        }
        // The service is stopped on every path that had a device, including an empty list or a
        // cancel.
        device->StopAppsService();
    }
    // This also catches a cancel that came after the loop ended, or when the list was empty.
    if (_userCancelRequested)
        result->cancelled = true;
    QMetaObject::invokeMethod(
        this, [this, result] { _loadingAppsComplete(result); }, Qt::QueuedConnection);
}

void QELAppsView::_updateLoadProgress(const QELAppLoadProgressInfo& info)
{
    // The real maximum replaces the busy range of 0 to 0.
    m_progressIndicatorLoadingApps->setRange(0, static_cast<int>(info.max));
    m_progressIndicatorLoadingApps->setValue(static_cast<int>(info.value));
    if (!info.progressDetail.isEmpty())
        m_labelLoadingAppsStatus->setTextFormat(Qt::PlainText);
    m_labelLoadingAppsStatus->setText(info.progressDetail);
    if (auto* receiver = delegate())
        receiver->OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
            L("LOADINGAPPS"), info.progressDetail, static_cast<int>(info.value),
            static_cast<int>(info.max));
}

void QELAppsView::_loadingAppsComplete(const std::shared_ptr<LoadResult>& result)
{
    m_loading = false;
    m_applicationIDs = result->applicationIDs;
    // A non-empty ID list shows the grid even after a cancel, with only the apps fetched before
    // it; the count line counts those.
    if (!result->applicationIDs.isEmpty()) {
        m_model->setApps(result->apps);
        m_grid->setItems(result->apps);
        m_labelStatus->setText(countLine(static_cast<int>(result->apps.size())));
        showPage(m_viewContentView);
    } else {
        m_model->setApps({});
        m_grid->setItems({});
        // A device that could not be asked is not one without apps.
        m_labelNoApps->setText(result->opened ? L("NOAPPSINSTALLED") : L("APPSNOTREAD"));
        showPage(m_viewNoAppsInstalled);
    }
    if (auto* receiver = delegate()) {
        // A cancelled load shows the cancel message. Otherwise the delegate is cleared only when
        // no job end is waiting, because a waiting end is shown next.
        if (result->cancelled)
            receiver->OnInformationStatusEventBottomLine(L("USERCANCELLEDONE"),
                                                         L("USERCANCELLEDTWO"));
        else if (m_pendingNotice.isEmpty())
            receiver->OnClear();
    }
    // After a cancel the waiting end is not shown, and the lines below discard it.
    if (!result->cancelled)
        showPendingEnd();
    m_pendingNotice.clear();
    m_pendingNoticeBottom.clear();
    if (QELDeviceInterface* device = deviceInterface())
        device->setApplicationInstallDelegate(this);
    emit appsLoaded();
    // A request that came during this load runs now, once.
    if (m_loadPending)
        loadApps();
}

// --- Search and selection ------------------------------------------------

void QELAppsView::search(const QString& text) { m_filter->setSearchText(text); }

const std::vector<std::shared_ptr<QELAppDetailSummary>>& QELAppsView::appsList() const
{
    return m_model->apps();
}

QList<QELAppDetailSummary> QELAppsView::shownApps() const
{
    QList<QELAppDetailSummary> apps;
    for (int row = 0; row < m_filter->rowCount(); ++row) {
        // A row whose source row has no app in the model is skipped.
        if (const auto app = m_model->appAt(m_filter->mapToSource(m_filter->index(row, 0)).row()))
            apps.append(*app);
    }
    return apps;
}

QList<QELAppDetailSummary> QELAppsView::selectedApps() const
{
    QList<QELAppDetailSummary> apps;
    QModelIndexList rows = m_grid->selectionModel()->selectedIndexes();
    // Selection order is not grid order, so rows are sorted by filter row and the queue follows
    // the grid.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows) {
        if (const auto app = m_model->appAt(m_filter->mapToSource(index).row()))
            apps.append(*app);
    }
    return apps;
}

QVariantList QELAppsView::queueForJob() const
{
    QList<QELAppDetailSummary> apps = selectedApps();
    if (apps.isEmpty())
        apps = shownApps();
    QVariantList queue;
    // `app` is a copy, so clearing its icon leaves the model's entry untouched.
    for (QELAppDetailSummary app : apps) {
        // The job needs names and identifiers only; the icons stay with the view.
        app.setBundleIcon({});
        queue.append(QVariant::fromValue(app));
    }
    return queue;
}

// --- Copies --------------------------------------------------------------

QELCopyApps* QELAppsView::copyAppsJob()
{
    // The job is made once and reused; the device interface is set on every call because the
    // device may have changed.
    if (!_copyApps) {
        _copyApps = std::make_unique<QELCopyApps>();
        reportCopyJob(_copyApps.get(), L("COPYINGAPPSTOMAC"), L("ALLAPPCOPYINGCOMPLETED"));
    }
    _copyApps->setDeviceInteface(deviceInterface());
    return _copyApps.get();
}

QELTransferApps* QELAppsView::transferAppsJob()
{
    if (!_transferApps) {
        _transferApps = std::make_unique<QELTransferApps>();
        // A transfer's apps are in the library's "Apps" folder: the end shows it.
        reportCopyJob(_transferApps.get(), L("COPYINGAPPS"),
                      [this, job = _transferApps.get()](const QELCopyOutcome& outcome) {
                          // lastFolder() is read when the end arrives, so it names the folder of
                          // the run that ended.
                          reportCopyEnd(outcome, L("ALLAPPCOPYINGCOMPLETED"), job->lastFolder());
                      });
    }
    _transferApps->setDeviceInteface(deviceInterface());
    return _transferApps.get();
}

void QELAppsView::RequestCopy()
{
    QELCopyApps* job = copyAppsJob();
    const QString folder = chooseCopyFolder();
    // A cancelled folder choice leaves the job created but not run.
    if (folder.isEmpty())
        return;
    runCopyJob(job, queueForJob(), folder);
}

void QELAppsView::RequestTransfer()
{
    QELTransferApps* job = transferAppsJob();
    forgetCopyFolder();
    // No folder is passed here; the transfer job picks its own in mobileApplicationsFolder when it
    // starts.
    runCopyJob(job, queueForJob());
}

void QELAppsView::RequestCancelCopy()
{
    cancelCopyJobs();
    // Running installs stop at their next block; uninstalls have no cancel flag and are not
    // affected.
    for (const auto& cancel : m_installCancels)
        cancel->store(true);
    // Only a load that runs is cancelled: a flag left set would turn the
    // reload after an install into "Loading cancelled".
    if (m_loading)
        _userCancelRequested = true;
}

// --- Install and uninstall -----------------------------------------------

void QELAppsView::buttonInstallAppClicked()
{
    // Nothing happens if the chooser gives no usable package.
    const QStringList packages = installablePackages(m_chooseFiles(this));
    if (packages.isEmpty())
        return;
    QELDeviceInterface* device = deviceInterface();
    if (!device)
        return;
    device->setApplicationInstallDelegate(this);
    // This run's failures arrive later as queued result events; the list is cleared now so they
    // start from empty.
    m_notInstalled.clear();
    m_workers.reapFinished();
    // A quit waits for the install (the device would be left half done); a
    // cancel-and-quit stops it at its next block, as the panel's cancel does.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_installCancels.push_back(cancel);
    RunningJobs::instance().started(cancel.get(), [cancel] { cancel->store(true); });
    const bool started = m_workers.start([device, packages, cancel] {
        // Also when a device call throws: a job left running would keep the
        // window from ever quitting. Only an install of every package has
        // finished: any other end (a package refused, a cancel, the device
        // gone) calls off a quit that waits for it, so that its end is seen.
        bool finished = false;
        // Scope guards run in reverse order, so the service is stopped before the job is reported
        // ended.
        const auto end = qScopeGuard(
            [&cancel, &finished] { RunningJobs::instance().ended(cancel.get(), finished); });
        CopyFailures::clear();
        device->StartAppsService();
        // The service is held by a count: a hold never given back would keep
        // it open for as long as the device stays.
        const auto stop = qScopeGuard([device] { device->StopAppsService(); });
        // With three packages and two installed, `finished` is false.
        finished = device->InstallApplicationsFromPaths(packages, cancel.get()) >= packages.size();
    });
    if (!started) {
        // A worker that never started is unregistered at once and its flag dropped, so no job is
        // left waiting.
        RunningJobs::instance().ended(cancel.get());
        std::erase(m_installCancels, cancel);
    }
}

void QELAppsView::OnApplicationInstallEventForApplicationAppNumberOf(const QString& fileName,
                                                                     int appNumber, int of)
{
    // The event comes from the install's thread; handling it on the main thread keeps delegate
    // calls there.
    QMetaObject::invokeMethod(
        this,
        [this, fileName, appNumber, of] {
            // The page asks for the device now; the install's end will say what became of it.
            if (m_deviceDeparted)
                return;
            if (auto* receiver = delegate())
                receiver->OnCopyProgressEventWithTitleDescriptionCurrentValueAndMaximumValue(
                    installingTitle(), fileName, appNumber, of);
        },
        Qt::QueuedConnection);
}

void QELAppsView::OnApplicationInstallResultForApplicationInstalled(const QString& fileName,
                                                                    bool installed)
{
    // Only failures are kept. They are appended on the main thread, so m_notInstalled is touched
    // only there.
    if (installed)
        return;
    qCInfo(lcOrvane) << "Not installed:" << fileName;
    QMetaObject::invokeMethod(
        this, [this, fileName] { m_notInstalled.append(fileName); }, Qt::QueuedConnection);
}

QStringList QELAppsView::installEndLines(int installed, int of, const QStringList& notInstalled,
                                         bool cancelled)
{
    QString top;
    // A cancel names how many were installed of how many. Otherwise the top line is all, none or
    // some. With of = 0 and installed = 0 the first test fails on of > 0 and "none" is chosen.
    if (cancelled)
        top = L("APPSINSTALLCANCELLED").arg(QLocale().toString(installed), QLocale().toString(of));
    else if (of > 0 && installed >= of)
        top = Ln("APPSINSTALLEDALL", of);
    else if (installed <= 0)
        top = Ln("APPSINSTALLEDNONE", of);
    else
        top = L("APPSINSTALLEDSOME");
    // A cancel has no count line, so the not-installed names then stand alone without the
    // separator.
    QString bottom = cancelled
        ? QString()
        : L("APPSINSTALLED").arg(QLocale().toString(installed), QLocale().toString(of));
    if (!notInstalled.isEmpty()) {
        if (!bottom.isEmpty())
            bottom += QStringLiteral(" — ");
        bottom += L("APPSNOTINSTALLEDNAMES").arg(notInstalled.join(QStringLiteral(", ")));
    }
    return {top, bottom};
}

QStringList QELAppsView::installCutLines(int installed, int of, const QStringList& notInstalled)
{
    const QString why = QELCopyEndMessage::reasonText(CopyFailure::DeviceDisconnected);
    QString bottom = L("APPSINSTALLED").arg(QLocale().toString(installed), QLocale().toString(of));
    if (!notInstalled.isEmpty())
        bottom += QStringLiteral(" — ")
            + L("APPSNOTINSTALLEDNAMES").arg(notInstalled.join(QStringLiteral(", ")));
    // The top line names the disconnection as the reason; the bottom line keeps the count and any
    // packages not installed.
    return {Ln("APPSINSTALLNOTFINISHED", of).arg(why), bottom};
}

QStringList QELAppsView::uninstallCutLines(int uninstalled, int of,
                                           const QStringList& notUninstalled)
{
    const QString why = QELCopyEndMessage::reasonText(CopyFailure::DeviceDisconnected);
    QString bottom =
        L("APPSUNINSTALLEDSOME").arg(QLocale().toString(uninstalled), QLocale().toString(of));
    if (!notUninstalled.isEmpty())
        bottom += QStringLiteral(" — ")
            + L("APPSNOTUNINSTALLEDLIST").arg(notUninstalled.join(QStringLiteral(", ")));
    return {Ln("APPSUNINSTALLNOTFINISHED", of).arg(why), bottom};
}

QStringList QELAppsView::uninstallEndLines(int uninstalled, int of,
                                           const QStringList& notUninstalled, const QString& why)
{
    QString top;
    // installed >= of also covers an empty uninstall with of = 0, which reads as all done.
    if (uninstalled >= of)
        top = Ln("APPSUNINSTALLED", uninstalled);
    else if (uninstalled <= 0)
        top = L("APPSUNINSTALLEDNONE");
    else
        top = L("APPSUNINSTALLEDSOME").arg(QLocale().toString(uninstalled), QLocale().toString(of));
    const QString bottom = notUninstalled.isEmpty()
        ? QString()
        : L("APPSNOTUNINSTALLEDNAMES").arg(notUninstalled.join(QStringLiteral(", ")), why);
    return {top, bottom};
}

void QELAppsView::OnApplicationInstallComplete()
{
    // With of = -1, installEnded shows no end lines but still reloads the apps.
    OnApplicationInstallCompleteInstalledOf(-1, -1);
}

void QELAppsView::OnApplicationInstallCompleteInstalledOf(int installed, int of)
{
    // `gone` is read here, on the install's thread, because CopyFailures answers per thread.
    const bool gone = deviceGoneOnThisThread();
    QMetaObject::invokeMethod(
        this, [this, installed, of, gone] { installEnded(installed, of, false, gone); },
        Qt::QueuedConnection);
}

void QELAppsView::OnApplicationInstallCancelledInstalledOf(int installed, int of)
{
    const bool gone = deviceGoneOnThisThread();
    QMetaObject::invokeMethod(
        this, [this, installed, of, gone] { installEnded(installed, of, true, gone); },
        Qt::QueuedConnection);
}

void QELAppsView::installEnded(int installed, int of, bool cancelled, bool gone)
{
    // The flags of installs whose workers have let them go.
    std::erase_if(m_installCancels, [](const auto& cancel) {
        return !RunningJobs::instance().isRunning(cancel.get());
    });
    gone = gone || m_deviceDeparted;
    // Every package was installed before the device left: no cut.
    gone = gone && installed < of;
    // After a departure the delegate is not cleared, so its display of the departure stays.
    if (!m_deviceDeparted) {
        if (auto* receiver = delegate())
            receiver->OnClear();
    }
    if (of >= 0)
        jobEnded(gone ? installCutLines(installed, of, m_notInstalled)
                      : installEndLines(installed, of, m_notInstalled, cancelled),
                 gone);
    m_notInstalled.clear();
    // The reload's completion shows the waiting end through showPendingEnd, unless that load is
    // cancelled.
    if (!m_deviceDeparted)
        loadApps();
}

void QELAppsView::jobEnded(const QStringList& lines, bool gone)
{
    // lines.value gives an empty string for a missing line, and an empty top line means no end is
    // shown.
    m_pendingNotice = lines.value(0);
    m_pendingNoticeBottom = lines.value(1);
    // The departure may come before the reload has ended, or has come: the
    // end is kept from now on.
    if (gone || m_deviceDeparted)
        showPendingEnd();
}

void QELAppsView::showPendingEnd()
{
    if (m_pendingNotice.isEmpty())
        return;
    if (auto* receiver = delegate())
        receiver->OnCopyEnded(m_pendingNotice, m_pendingNoticeBottom, QString());
}

bool QELAppsView::ownJobsRunning() const
{
    for (const auto& cancel : m_installCancels)
        if (RunningJobs::instance().isRunning(cancel.get()))
            return true;
    for (const auto& job : m_uninstalls)
        if (RunningJobs::instance().isRunning(job.get()))
            return true;
    return false;
}

bool QELAppsView::ownJobsDeviceDeparted()
{
    // A repeated departure only asks again whether jobs are running; the end was already handled.
    if (m_deviceDeparted)
        return ownJobsRunning();
    m_deviceDeparted = true;
    // An end waiting for the reload after it, which will not end now: told
    // at once, so that the departure keeps it.
    if (m_loading)
        showPendingEnd();
    m_pendingNotice.clear();
    m_pendingNoticeBottom.clear();
    // The result says whether any install or uninstall started by this view is still registered as
    // running.
    return ownJobsRunning();
}

void QELAppsView::menuUninstallAppClicked()
{
    const QList<QELAppDetailSummary> selection = selectedApps();
    if (selection.isEmpty())
        return;
    QStringList ids;
    QStringList names;
    for (const QELAppDetailSummary& app : selection) {
        // Apps without a bundle ID are skipped; an app without a name is listed by its ID.
        if (app.bundleID().isEmpty())
            continue;
        ids.append(app.bundleID());
        names.append(app.bundleName().isEmpty() ? app.bundleID() : app.bundleName());
    }
    if (ids.isEmpty() || !m_confirmUninstall(names, this))
        return;
    QELDeviceInterface* device = deviceInterface();
    if (!device)
        return;
    m_workers.reapFinished();
    // The allocation serves only as a unique key: its address identifies this uninstall to
    // RunningJobs.
    auto job = std::make_shared<char>();
    // Entries of uninstalls no longer running are pruned before the new one is added.
    std::erase_if(m_uninstalls,
                  [](const auto& each) { return !RunningJobs::instance().isRunning(each.get()); });
    m_uninstalls.push_back(job);
    // It is registered without a cancel callback, so nothing can stop an uninstall once started.
    RunningJobs::instance().started(job.get());
    const bool started = m_workers.start([this, device, ids, names, job] {
        // Also when a device call throws: a job left running would keep the
        // window from ever quitting.
        // Only an uninstall of every app has finished (as for the install).
        bool finished = false;
        const auto end =
            qScopeGuard([&job, &finished] { RunningJobs::instance().ended(job.get(), finished); });
        CopyFailures::clear();
        const bool opened = device->StartAppsService();
        // The service is held by a count: a hold never given back would keep
        // it open for as long as the device stays.
        const auto stop = qScopeGuard([device] { device->StopAppsService(); });
        // One app at a time: the end names those the device did not remove.
        int uninstalled = 0;
        QStringList notUninstalled;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            // One app per call, and only a result of 1 counts as removed. If the service did not
            // open, every app is listed as not uninstalled.
            if (opened && device->UninstallApplicationsWithBundleIds({ids.at(i)}) == 1)
                ++uninstalled;
            else
                notUninstalled << names.value(i);
        }
        finished = notUninstalled.isEmpty();
        // Departure is checked only when something failed, in line with installEnded, where a full
        // result is never a cut.
        const bool gone =
            !finished && (deviceGoneOnThisThread() || !device->isValidDeviceConnected());
        QString why;
        // The reason given is the device being gone, then the service not opening, and otherwise
        // the device refusing.
        if (!notUninstalled.isEmpty())
            why = gone    ? L("APPSUNINSTALLGONE")
                : !opened ? L("APPSUNINSTALLNOSERVICE")
                          : L("APPSUNINSTALLREFUSED");
        const QStringList lines =
            uninstallEndLines(uninstalled, int(ids.size()), notUninstalled, why);
        // Both sets of lines are built here, because the choice between them depends on
        // m_deviceDeparted, which is only known on the main thread.
        const QStringList cut = uninstallCutLines(uninstalled, int(ids.size()), notUninstalled);
        QMetaObject::invokeMethod(
            this,
            [this, lines, cut, gone, finished] {
                // A finished uninstall is never cut short, even if the device left afterwards.
                const bool cutShort = !finished && (gone || m_deviceDeparted);
                jobEnded(cutShort ? cut : lines, cutShort);
                if (!m_deviceDeparted)
                    loadApps();
            },
            Qt::QueuedConnection);
    });
    // A worker that never started is unregistered at once; its entry in m_uninstalls is pruned on
    // the next uninstall.
    if (!started)
        RunningJobs::instance().ended(job.get());
}
