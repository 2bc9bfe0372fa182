// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELContactsView.h"

#include <algorithm>
#include <functional>

#include <QDir>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <QVBoxLayout>

#include "AddressBookHost.h"
#include "FolderBackupFileSource.h"
#include "HandOver.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "PlainText.h"
#include "QELContactListModel.h"
#include "QELContactsDbReader.h"
#include "QELContactsFilterModel.h"
#include "QELContactsHTMLGenerator.h"
#include "QELCopyContacts.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELDeviceBackup.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceInterface.h"
#include "QELNothingFoundView.h"
#include "QELPagedView.h"
#include "QELTransferContacts.h"
#include "QELWebView.h"
#include "TextEscaping.h"

namespace {

// The backup's data types of the address book and of its pictures.
constexpr int kAddressBookType = 0;
constexpr int kAddressBookImagesType = 8;

} // namespace

// What the load's worker hands to the main thread, in one piece.
struct QELContactsView::LoadResult {
    // Compared with m_loadGeneration on the main thread, so a result from an older load is
    // dropped.
    quint64 generation = 0;
    // Handed to _contactsReader on completion, which keeps the reader alive as long as the view
    // holds it.
    std::shared_ptr<QELContactsReader> reader;
    QList<QELContactPtr> contacts;
    // The address book is there but could not be read (why, for the log).
    bool failed = false;
    QString error;
    // What the people were read without, said on the page.
    QStringList warnings;
    // The address book could not be had at all, in the lookup's words.
    QString lookupFailure;
};

QELContactsView::QELContactsView(const QRect& frame, QWidget* parent)
    : QELDeviceDataCategoryContentView(frame, parent)
    , m_openUrl(HandOver::openWithDesktop)
{
    setObjectName(QStringLiteral("QELContactsView"));
    m_content = new QWidget;
    auto* outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, m_content);
    splitter->setObjectName(QStringLiteral("contactsSplitter"));
    outer->addWidget(splitter);

    m_clipViewContacts = new QWidget(splitter);
    m_clipViewContacts->setObjectName(QStringLiteral("clipViewContacts"));
    auto* left = new QVBoxLayout(m_clipViewContacts);
    left->setContentsMargins(6, 6, 6, 6);
    m_list = new QListView(m_clipViewContacts);
    m_list->setObjectName(QStringLiteral("contactsList"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    m_list->setIconSize(QSize(24, 24));
    // The model belongs to the view and sits behind the filter; the list sees only the filter's
    // rows, so every list index must be mapped back through m_filter before it is used with
    // m_model.
    m_model = new QELContactListModel(this);
    m_filter = new QELContactsFilterModel(this);
    m_filter->setSourceModel(m_model);
    m_filter->sort(0);
    m_list->setModel(m_filter);
    left->addWidget(m_list, 1);
    m_exportButton = new QPushButton(L("EXPORTASVCARDS"), m_clipViewContacts);
    m_exportButton->setObjectName(QStringLiteral("exportAsVCardsButton"));
    m_addButton = new QPushButton(L("ADDTOADDRESSBOOK"), m_clipViewContacts);
    m_addButton->setObjectName(QStringLiteral("addToAddressBookButton"));
    left->addWidget(m_exportButton);
    left->addWidget(m_addButton);
    // Hidden until a load finishes with at least one contact.
    m_clipViewContacts->setVisible(false);

    m_webView = new QELWebView(splitter);
    m_webView->setObjectName(QStringLiteral("contactContentWebView"));
    // A number or an address on the page is there to be copied.
    m_webView->setTextSelectable(true);
    // The web view takes all extra width when the splitter grows; the list keeps its size.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 640});
    setView(m_content);

    // The page is built on a later pass of the event loop rather than inside the selection signal.
    // Each queued call reads the selection as it stands when it runs.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { _displayContact(); }, Qt::QueuedConnection);
    });
    connect(m_exportButton, &QPushButton::clicked, this,
            &QELContactsView::copyAsVCardsButtonClicked);
    connect(m_addButton, &QPushButton::clicked, this,
            &QELContactsView::copySelectionToAddressBookButtonClicked);
    connect(m_webView, &QELWebView::linkClicked, this, &QELContactsView::openLink);
}

QELContactsView::~QELContactsView()
{
    // The load's worker hands its result to this view.
    joinWorkerLoads();
}

void QELContactsView::setAddressBookHost(std::shared_ptr<AddressBookHost> host)
{
    // A transfer job made later gets the host in copySelectionToAddressBookButtonClicked; one
    // already made is updated here, so either order of calls works.
    m_addressBookHost = std::move(host);
    if (_transferContacts)
        _transferContacts->setAddressBookHost(m_addressBookHost);
}

QString QELContactsView::hintPage()
{
    // The translated text is escaped, so a < or & in it shows as text, not markup.
    return QStringLiteral("<HTML><BODY>") + TextEscaping::htmlText(L("SELECTACONTACT"))
        + QStringLiteral("</BODY></HTML>");
}

void QELContactsView::loadData()
{
    QELDeviceDataCategoryContentView::loadData();
    // The backup and folder are copied for the worker, so the worker reads no member of the view.
    const std::shared_ptr<QELDeviceBackup> backup = deviceBackup();
    const QString folder = viewDataPath();
    // A disk-mode iPod keeps no address book.
    const bool iOSDevice =
        deviceInterface() && deviceInterface()->connectedDeviceOperatingSystem() == 1;
    // Example: load 1 is still reading when load 2 starts; m_loadGeneration is now 2, so load 1's
    // result carries 1 and is dropped in _workerLoadComplete.
    const quint64 generation = ++m_loadGeneration;
    startWorkerLoad([this, backup, folder, iOSDevice, generation] {
        auto result = std::make_shared<LoadResult>();
        result->generation = generation;
        QString picturesPath;
        QString contactsPath;
        QString picturesFailure;
        // Pictures are looked up first and lookupFailure is read after each lookup.
        // picturesFailure therefore holds the pictures lookup's failure, and result->lookupFailure
        // holds the address book's.
        const auto lookUp = [&](BackupFileSource& source) {
            picturesPath = source.GetPathToDataOfType(kAddressBookImagesType);
            picturesFailure = source.lookupFailure();
            contactsPath = source.GetPathToDataOfType(kAddressBookType);
            // No address book is no contacts only when the backup does not hold one.
            result->lookupFailure = source.lookupFailure();
        };
        // A loose folder is used before the backup. With neither, or on a device that is not iOS,
        // contactsPath stays empty and the result holds no contacts and no failure, which ends in
        // the no-contacts page.
        if (iOSDevice) {
            if (!folder.isEmpty()) {
                FolderBackupFileSource source(folder);
                lookUp(source);
            } else if (backup) {
                lookUp(*backup);
            }
        }
        if (!contactsPath.isEmpty()) {
            std::unique_ptr<QELContactsDbReader> reader =
                QELContactsDbReader::initWithContactsDbPathAndPicturesDb(contactsPath,
                                                                         picturesPath);
            // No reader means the address book is there but unreadable.
            if (!reader) {
                result->failed = true;
                result->error = QStringLiteral("no contacts store could be made");
            } else if (reader->loadContacts()) {
                result->contacts = reader->getContacts();
                result->warnings = reader->warnings();
                if (!reader->lastError().isEmpty()) {
                    // What was read is shown; only nothing at all is a failure.
                    result->failed = result->contacts.isEmpty();
                    result->error = reader->lastError();
                }
            }
            // A pictures file that is there but could not be read is said, as
            // one that could not be had is: never contacts that merely have
            // no pictures.
            if (reader && !reader->picturesError().isEmpty())
                result->warnings << L("CONTACTPICTURESNOTREAD").arg(reader->picturesError());
            // Moved only after its last use on this thread; from here on the reader is reached
            // through the result.
            result->reader = std::move(reader);
            // The failure saved from the pictures lookup is added only when an address book was
            // found, since this block runs only then.
            if (!picturesFailure.isEmpty())
                result->warnings << L("CONTACTPICTURESNOTREAD").arg(picturesFailure);
        }
        // The shared result is captured by the lambda and used on the main thread.
        QMetaObject::invokeMethod(
            this, [this, result] { _workerLoadComplete(result); }, Qt::QueuedConnection);
    });
}

void QELContactsView::_workerLoadComplete(const std::shared_ptr<LoadResult>& result)
{
    if (result->generation != m_loadGeneration)
        return;
    // The reader and list are replaced before the outcome checks, so whatever this load read
    // (maybe nothing) is what the list holds in every outcome.
    _contactsReader = result->reader;
    m_model->setContacts(result->contacts);
    // A lookup failure is reported only when nothing was read; if contacts came through, they are
    // shown.
    if (result->contacts.isEmpty() && !result->lookupFailure.isEmpty()) {
        loadDataFailedBecause(result->lookupFailure);
        return;
    }
    if (result->failed) {
        loadDataFailed(QStringLiteral("address book: ") + result->error,
                       L("READSUBJECTADDRESSBOOK"));
        return;
    }
    // A partial read is logged but otherwise treated as a success.
    if (!result->error.isEmpty())
        qCWarning(lcOrvane).noquote()
            << "Contacts: the address book was read in part:" << result->error;
    loadDataComplete();
    // Warnings come after loadDataComplete, so they appear on the finished page.
    showReadWarnings(result->warnings);
    if (result->contacts.isEmpty()) {
        showNoContactsView();
        return;
    }
    // A no-contacts page from an earlier load is closed once a load brings contacts.
    if (m_noContactsView)
        m_noContactsView->close();
    m_content->show();
    m_clipViewContacts->setVisible(true);
    // Any contact shown from before is forgotten, and the page goes back to the hint.
    m_shownContact.reset();
    showPage(hintPage());
}

void QELContactsView::showNoContactsView()
{
    // Made once and reused on later empty loads.
    if (!m_noContactsView)
        m_noContactsView = new QELNothingFoundView(
            L("NOCONTACTSFOUND"), QStringLiteral("noContactsFoundLabel"), rect(), this);
    m_noContactsView->setIsOpaque(true);
    m_noContactsView->addToSuperview(this);
    m_noContactsView->hideAllOtherSubViews();
    m_noContactsView->resize();
}

void QELContactsView::showPage(const QString& html)
{
    // Kept so that shownPage() returns exactly what the web view was given.
    m_shownPage = html;
    m_webView->setHtml(html);
}

const QList<QELContactPtr>& QELContactsView::contacts() const { return m_model->contacts(); }

QList<QELContactPtr> QELContactsView::shownContacts() const
{
    QList<QELContactPtr> shown;
    // Rows are taken in the filter's sorted order, and each is mapped to its source row to find
    // the contact.
    for (int row = 0; row < m_filter->rowCount(); ++row)
        shown.append(m_model->contactAt(m_filter->mapToSource(m_filter->index(row, 0)).row()));
    return shown;
}

void QELContactsView::search(const QString& text)
{
    m_filter->setSearchText(text);
    // A contact the search took out of the list is not left on the page
    // beside it, selected or not.
    if (m_shownContact && !shownContacts().contains(m_shownContact)) {
        m_shownContact.reset();
        showPage(hintPage());
    }
}

QList<QELContactPtr> QELContactsView::selectedContacts() const
{
    // selectedRows comes in the order the rows were selected. Sorting by proxy row gives list
    // order instead, so clicking row 5 then row 2 returns row 2's contact first.
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<QELContactPtr> selected;
    for (const QModelIndex& row : std::as_const(rows)) {
        // A null from contactAt (a row that maps outside the model) is left out.
        if (QELContactPtr contact = m_model->contactAt(m_filter->mapToSource(row).row()))
            selected.append(contact);
    }
    return selected;
}

void QELContactsView::_displayContact()
{
    const QList<QELContactPtr> selected = selectedContacts();
    // Without a selection the page stays as it is.
    if (selected.isEmpty())
        return;
    // With several rows selected, the topmost in the list gets the page.
    m_shownContact = selected.constFirst();
    showPage(QELContactsHTMLGenerator::generateHTMLForContact(*selected.constFirst()));
}

void QELContactsView::openLink(const QUrl& url)
{
    // The scheme is lowercased, so MAILTO: passes too; schemes such as file or tel are ignored.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")
        && scheme != QLatin1String("mailto")) {
        qCDebug(lcOrvane) << "Contacts: ignored a link of scheme" << scheme;
        return;
    }
    HandOver::open(m_openUrl, url, this);
}

QVariantList QELContactsView::queuedContacts() const
{
    QList<QELContactPtr> chosen = selectedContacts();
    // Without a selection: every contact, also those the search hides.
    if (chosen.isEmpty())
        chosen = contacts();
    QVariantList items;
    for (const QELContactPtr& contact : std::as_const(chosen))
        items.append(QVariant::fromValue(contact));
    return items;
}

void QELContactsView::copyAsVCardsButtonClicked()
{
    // The job is made on the first click and kept; its end reporting is wired up only that once.
    if (!_contactsCopy) {
        _contactsCopy = std::make_unique<QELCopyContacts>();
        reportCopyJob(_contactsCopy.get(), L("EXPORTINGVCARDS"), L("ALLCONTACTSCOPIED"));
        _contactsCopy->setDeviceInteface(deviceInterface());
    }
    const QString folder = chooseCopyFolder();
    // An empty answer means the user cancelled; nothing is queued or run.
    if (folder.isEmpty())
        return;
    runCopyJob(_contactsCopy.get(), queuedContacts(), folder);
}

void QELContactsView::copySelectionToAddressBookButtonClicked()
{
    if (!_transferContacts) {
        _transferContacts = std::make_unique<QELTransferContacts>();
        reportCopyJob(_transferContacts.get(), L("COPYINGTOADDRESSBOOK"),
                      [this](const QELCopyOutcome& outcome) { transferEnded(outcome); });
        _transferContacts->setDeviceInteface(deviceInterface());
        _transferContacts->setAddressBookHost(m_addressBookHost);
    }
    forgetCopyFolder();
    // Unlike the vCard export, no folder is passed; the address book host decides where the cards
    // go.
    runCopyJob(_transferContacts.get(), queuedContacts());
}

void QELContactsView::RequestCancelCopy() { cancelCopyJobs(); }

void QELContactsView::transferEnded(const QELCopyOutcome& outcome)
{
    QStringList bottom;
    // Where they went, only when something went there.
    if (const QString folder = _transferContacts ? _transferContacts->destination() : QString();
        !folder.isEmpty() && QELCopyEndMessage::somethingCopied(outcome))
        // The path stays whole on its line: a break inside it reads as two folders.
        bottom << L("CONTACTSTRANSFERREDTO")
                      .arg(PlainText::unbrokenPath(QDir::toNativeSeparators(folder)));
    if (const QString detail = QELCopyEndMessage::detail(outcome); !detail.isEmpty())
        bottom << detail;
    // A folder that could not be written to is named, as the one written to
    // is; one that could not be made, with the folder that refused it.
    const QString refused = _transferContacts ? _transferContacts->refusedFolder() : QString();
    // The folder lines are added only for these four failure kinds, which concern the folder
    // itself.
    if (const QString folder = _transferContacts ? _transferContacts->destination() : QString();
        !folder.isEmpty()
        && (outcome.firstFailure == CopyFailure::ReadOnlyFolder
            || outcome.firstFailure == CopyFailure::MissingFolder
            || outcome.firstFailure == CopyFailure::NotAFolder
            || outcome.firstFailure == CopyFailure::DiskFull)) {
        // If the refused path is the destination itself once both are cleaned (for example, they
        // differ only by a trailing slash), the "not written" form is used. If another folder
        // refused it, both paths are named.
        if (!refused.isEmpty() && QDir::cleanPath(refused) != QDir::cleanPath(folder))
            bottom << L("CONTACTSFOLDERNOTMADE")
                          .arg(PlainText::unbrokenPath(QDir::toNativeSeparators(folder)),
                               PlainText::unbrokenPath(QDir::toNativeSeparators(refused)));
        else
            bottom << L("CONTACTSFOLDERNOTWRITTEN")
                          .arg(PlainText::unbrokenPath(QDir::toNativeSeparators(folder)));
    }
    // Without a delegate, the end message is dropped.
    if (delegate())
        delegate()->OnInformationStatusEventBottomLine(
            QELCopyEndMessage::topLine(outcome, L("ALLCONTACTSCOPIED")),
            bottom.join(QLatin1Char('\n')));
}
