// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELNotesView.h"

#include <algorithm>

#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>

#include "FolderBackupFileSource.h"
#include "LocaleTime.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "Log.h"
#include "PrintToFile.h"
#include "QELCopyEndMessage.h"
#include "QELCopyNotes.h"
#include "QELCopyOutcome.h"
#include "QELDeviceBackup.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELNoteCopyOptionsWindowController.h"
#include "QELNoteTableCellView.h"
#include "QELNotesListModel.h"
#include "QELNothingFoundView.h"
#include "QELPagedView.h"
#include "QELWebView.h"
#include "ReadProblemText.h"
#include "TextEscaping.h"
#include "ui_QELNotesView.h"

namespace {

// Gives nothing when the dialog did not run or was cancelled, and the copy then stops before a
// folder is asked for.
std::optional<int> chooseOptionsWithDialog(QWidget* parent)
{
    QELNoteCopyOptionsWindowController dialog(parent);
    dialog.setWindowModality(Qt::WindowModal);
    if (!QELDeviceCategoryContentView::runDialog(dialog) || dialog.result() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedOptions();
}

// True only when the dialog ran and was accepted; the printer then holds the chosen settings.
bool choosePrinterWithDialog(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    return QELDeviceCategoryContentView::runDialog(dialog) && dialog.result() == QDialog::Accepted;
}

// A page with one centred grey line in place of the note. The title and the text are escaped
// because either may hold markup. `key` names the localized text: the locked-note text by default,
// DAMAGEDNOTE for a damaged body.
QString lockedPage(const QString& title, const char* key = "LOCKEDNOTE")
{
    return QStringLiteral("<!DOCTYPE HTML>\n<html>\n<head>\n\t<meta charset=\"utf-8\">\n"
                          "\t<title>%1</title>\n</head>\n<body>"
                          "\n\t<p style=\"margin-top:48px;text-align:center;color:#777;\">%2</p>"
                          "\n</body>\n</html>")
        .arg(TextEscaping::htmlText(title), TextEscaping::htmlText(L(key)));
}

// The page of a note whose read failed, with the cause.
QString unreadPage(const QString& title, const QString& cause)
{
    return QStringLiteral("<!DOCTYPE HTML>\n<html>\n<head>\n\t<meta charset=\"utf-8\">\n"
                          "\t<title>%1</title>\n</head>\n<body>"
                          "\n\t<p style=\"margin-top:48px;text-align:center;color:#777;\">%2</p>"
                          "\n</body>\n</html>")
        .arg(TextEscaping::htmlText(title),
             TextEscaping::htmlText(
                 L("NOTENOTREAD").arg(ReadProblemText::cause(L("READSUBJECTNOTES"), cause))));
}

// Pictures on a page are local files of the attachments folder.
QUrl pageBaseUrl()
{
    // With no temporary folder the base URL is empty.
    const QString temporary = Locations::temporaryFolder();
    if (temporary.isEmpty())
        return {};
    return QUrl::fromLocalFile(temporary + QStringLiteral("/attachments/"));
}

} // namespace

// What the load's worker hands to the main thread, in one piece.
struct QELNotesView::LoadResult {
    // Copied from m_loadGeneration when the load began; finalizeLoad() drops a result whose number
    // is no longer current.
    quint64 generation = 0;
    // Kept with the reader because the note store's reader copies attachments through it.
    std::shared_ptr<BackupFileSource> source;
    std::shared_ptr<QELNoteDatabaseReader> reader;
    QELNoteDatabaseReader::NoteList notes;
    bool failed = false;
    QString error;
    // The notes database could not be had at all, in the lookup's words.
    QString lookupFailure;
};

// The option and printer choosers are held as callables that RequestCopy() and
// buttonPrintClicked() call, so the dialogs they run can be swapped without touching those paths.
QELNotesView::QELNotesView(const QRect& frame, QWidget* parent)
    : QELDeviceDataCategoryContentView(frame, parent)
    , m_ui(std::make_unique<Ui::QELNotesView>())
    , m_chooseOptions(chooseOptionsWithDialog)
    , m_choosePrinter(choosePrinterWithDialog)
{
    setObjectName(QStringLiteral("QELNotesView"));
    m_content = new QWidget;
    m_ui->setupUi(m_content);
    setView(m_content);
    m_model = new QELNotesListModel(this);
    m_ui->tableView->setModel(m_model);
    m_ui->tableView->setItemDelegate(new QELNoteTableCellView(m_ui->tableView));
    // What a note says can be selected and copied.
    m_ui->webView->setTextSelectable(true);
    QFont titleFont = m_ui->titleTextField->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    m_ui->titleTextField->setFont(titleFont);
    m_ui->copyButton->setText(L("COPYTOMAC"));
    m_ui->printButton->setText(L("PRINT"));
    m_ui->printButton->setEnabled(false);
    m_ui->splitView->setStretchFactor(0, 0);
    m_ui->splitView->setStretchFactor(1, 1);
    m_ui->splitView->setSizes({240, 560});
    // Hidden until a load has notes to show.
    m_ui->splitView->setVisible(false);
    m_ui->controlBox->setVisible(false);
    // Every selection change lands here, including changes made in code;
    // tableViewSelectionDidChange() decides whether to act on it.
    connect(m_ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] {
                // After the view has finished its own handling of the click.
                QMetaObject::invokeMethod(
                    this, [this] { tableViewSelectionDidChange(); }, Qt::QueuedConnection);
            });
    connect(m_ui->copyButton, &QPushButton::clicked, this, &QELNotesView::buttonCopyToMacClicked);
    connect(m_ui->printButton, &QPushButton::clicked, this, &QELNotesView::buttonPrintClicked);
    // Printing a page before it has loaded would print an empty one.
    connect(m_ui->webView, &QELWebView::loadFinished, this, [this] {
        // Once the shown note has been cleared, a late page load enables nothing.
        if (!m_shownNote)
            return;
        m_pageLoaded = true;
        m_ui->printButton->setEnabled(true);
        emit notePageShown();
    });
    // Reports how the print ended and drops the printer; only after that does buttonPrintClicked()
    // start another print.
    connect(m_ui->webView, &QELWebView::printFinished, this, [this](bool ok) {
        if (m_printer)
            PrintToFile::ended(*m_printer, ok, m_ui->webView->printFailure(), delegate());
        m_printer.reset();
    });
}

QELNotesView::~QELNotesView()
{
    // Workers hand their results to this view.
    m_pageWorkers.stopAndJoinAll();
    // Then the load worker is joined, since its result also goes to this view.
    joinWorkerLoads();
}

void QELNotesView::loadData()
{
    // Selection changes are ignored until the new rows are in place.
    _processSelectionChange = false;
    m_ui->splitView->setVisible(false);
    m_ui->controlBox->setVisible(false);
    QELDeviceDataCategoryContentView::loadData();
    const std::shared_ptr<QELDeviceBackup> backup = deviceBackup();
    const QString folder = viewDataPath();
    // Each load takes a new number. An older load still running is allowed to finish, but its
    // result is dropped.
    const quint64 generation = ++m_loadGeneration;
    // Runs on a worker because makeReader() and getAllNotes() block.
    startWorkerLoad([this, backup, folder, generation] {
        auto result = std::make_shared<LoadResult>();
        result->generation = generation;
        // A folder given for the view takes the place of the device's backup as the source.
        if (!folder.isEmpty())
            result->source = std::make_shared<FolderBackupFileSource>(folder);
        else
            result->source = backup;
        if (result->source) {
            std::shared_ptr<QELNoteDatabaseReader> reader =
                QELNoteDatabaseReader::makeReader(*result->source, &result->lookupFailure);
            if (reader) {
                result->notes = reader->getAllNotes();
                // An empty list counts as a failure only when the reader says why; an empty list
                // with no error is a backup without notes.
                if (result->notes.isEmpty() && !reader->lastError().isEmpty()) {
                    result->failed = true;
                    result->error = reader->lastError();
                }
            }
            result->reader = std::move(reader);
        }
        QMetaObject::invokeMethod(
            this, [this, result] { finalizeLoad(result); }, Qt::QueuedConnection);
    });
}

void QELNotesView::finalizeLoad(const std::shared_ptr<LoadResult>& result)
{
    // A newer load started meanwhile: its result is the one to show.
    if (result->generation != m_loadGeneration)
        return;
    // The state is taken over before any failure is shown, so the list reflects this load even
    // when it failed.
    m_source = result->source;
    _databaseReader = result->reader;
    m_notes = result->notes;
    m_filteredNotes = m_notes;
    m_shownNote.reset();
    m_pageLoaded = false;
    processNotesForTable();
    // No reader but a lookup cause means a notes database could not be had; it is shown as a
    // failure, never as no notes.
    if (!result->reader && !result->lookupFailure.isEmpty()) {
        loadDataFailedBecause(result->lookupFailure);
        return;
    }
    if (result->failed) {
        loadDataFailed(QStringLiteral("notes: ") + result->error, L("READSUBJECTNOTES"));
        return;
    }
    loadDataComplete();
    // An empty list with no error is a finished load of a backup that has no notes.
    if (m_notes.isEmpty()) {
        showNoNotesFoundView();
        return;
    }
    if (m_noNotesFoundView)
        m_noNotesFoundView->close();
    m_content->show();
    m_ui->splitView->setVisible(true);
    m_ui->controlBox->setVisible(true);
    // Turned on before the selection, so selecting the first note opens its page.
    _processSelectionChange = true;
    const QELNotesTable::Rows& rows = m_model->rows();
    // Picks the first note row, past any account and folder headings.
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).type() == QELNoteTableObjectDefinition::kNote) {
            selectRows({i});
            break;
        }
    }
}

void QELNotesView::showNoNotesFoundView()
{
    // Made once and reused by later loads.
    if (!m_noNotesFoundView)
        m_noNotesFoundView = new QELNothingFoundView(
            L("NONOTESFOUND"), QStringLiteral("noNotesFoundLabel"), rect(), this);
    m_noNotesFoundView->setIsOpaque(true);
    m_noNotesFoundView->addToSuperview(this);
    m_noNotesFoundView->hideAllOtherSubViews();
    m_noNotesFoundView->resize();
}

void QELNotesView::processNotesForTable()
{
    m_model->setRows(QELNotesTable::processNotesForTable(m_filteredNotes));
}

const QELNotesTable::Rows& QELNotesView::rows() const { return m_model->rows(); }

// Sorted ascending, because the rows from expandSelection() are compared with this list.
QList<int> QELNotesView::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_ui->tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Replaces the whole selection; the last given row becomes current without changing the selection
// again.
void QELNotesView::selectRows(const QList<int>& rows)
{
    QItemSelectionModel* selection = m_ui->tableView->selectionModel();
    QItemSelection chosen;
    for (int row : rows) {
        const QModelIndex index = m_model->index(row);
        chosen.select(index, index);
    }
    selection->select(chosen, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty())
        selection->setCurrentIndex(m_model->index(rows.constLast()), QItemSelectionModel::NoUpdate);
}

void QELNotesView::tableViewSelectionDidChange()
{
    if (!_processSelectionChange)
        return;
    const QList<int> selected = selectedRows();
    if (selected.isEmpty())
        return;
    // Turned off while this handler changes the selection itself, so those changes do not bring it
    // back in.
    _processSelectionChange = false;
    const QModelIndex current = m_ui->tableView->selectionModel()->currentIndex();
    // The current row counts only when it is among the selected rows; otherwise the bottom
    // selected row stands in for it.
    const std::optional<int> last = current.isValid() && selected.contains(current.row())
        ? std::optional<int>(current.row())
        : std::optional<int>(selected.last());
    const QELNotesTable::Selection expanded =
        QELNotesTable::expandSelection(m_model->rows(), selected, last);
    // The selection is set again only when the expansion differs, for example when a folder
    // heading is replaced by its notes.
    if (expanded.rows != selected) {
        QItemSelection chosen;
        for (int row : expanded.rows) {
            const QModelIndex index = m_model->index(row);
            chosen.select(index, index);
        }
        m_ui->tableView->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    }
    if (expanded.shownRow) {
        const std::shared_ptr<QELNoteDetail> note =
            QELNotesTable::noteForRow(m_filteredNotes, m_model->rows().at(*expanded.shownRow));
        // The note already shown is not loaded again when the selection changes around it.
        if (note && note != m_shownNote)
            showNote(note);
    }
    // After the selection changes made here have been delivered.
    QMetaObject::invokeMethod(
        this, [this] { _processSelectionChange = true; }, Qt::QueuedConnection);
}

// The title and the date are set at once. The page is made on a worker and shown only if no later
// showNote() or clearShownNote() has run in the meantime.
void QELNotesView::showNote(const std::shared_ptr<QELNoteDetail>& note)
{
    m_shownNote = note;
    m_pageLoaded = false;
    m_ui->printButton->setEnabled(false);
    // A title is device text: never read as markup.
    m_ui->titleTextField->setTextFormat(Qt::PlainText);
    m_ui->titleTextField->setText(note->title());
    // Shown in local time; a note with no date leaves this line empty.
    const QDateTime modified = note->lastModified().toLocalTime();
    const QLocale locale;
    m_ui->modifiedTextField->setText(
        modified.isValid()
            ? L("LASTMODIFIEDFORMAT")
                  .arg(locale.toString(modified.date(), QLocale::LongFormat) + QLatin1Char(' ')
                       + LocaleTime::shortTime(modified.time(), locale))
            : QString());
    // Taken before the locked and damaged returns, so a page still being made for the previous
    // note is dropped in those cases too.
    const quint64 generation = ++m_pageGeneration;
    // A locked note never reaches the reader: its body is never decoded.
    if (note->passwordProtected()) {
        m_ui->webView->setHtml(lockedPage(note->title()));
        return;
    }
    if (note->bodyDamaged()) {
        m_ui->webView->setHtml(lockedPage(note->title(), "DAMAGEDNOTE"));
        return;
    }
    // The attachments are copied out of the backup before the page shows them.
    std::shared_ptr<QELNoteDatabaseReader> reader = _databaseReader;
    // Finished page workers are cleared before a new one starts.
    m_pageWorkers.reapFinished();
    // The reader is captured by shared pointer, so it outlives a reload that replaces
    // _databaseReader.
    m_pageWorkers.start([this, reader, note, generation] {
        // With no reader the note counts as read.
        const bool read = !reader || reader->extractMediaForNote(*note);
        // A body found damaged as the page is read says so, never an empty note;
        // a note whose read failed says why, never a page with gaps (or
        // pictures said to be missing) where its attachments belong.
        QString html = note->bodyDamaged() ? lockedPage(note->title(), "DAMAGEDNOTE")
            : read                         ? note->htmlRepresentationWithTitle(note->title())
                                           : unreadPage(note->title(), reader->lastMediaError());
        QMetaObject::invokeMethod(
            this,
            [this, generation, html = std::move(html)] {
                // A newer page request wins over this one.
                if (generation == m_pageGeneration)
                    m_ui->webView->setHtml(html, pageBaseUrl());
            },
            Qt::QueuedConnection);
    });
}

void QELNotesView::search(const QString& text)
{
    // With no notes loaded, the search does nothing.
    if (m_notes.isEmpty())
        return;
    // Filters the full list, so each search starts again from every note.
    m_filteredNotes = QELNotesTable::filterNotes(m_notes, text);
    processNotesForTable();
    const QELNotesTable::Rows& rows = m_model->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).type() == QELNoteTableObjectDefinition::kNote) {
            selectRows({i});
            return;
        }
    }
    // Nothing found: the pane beside the empty list shows no note the search
    // took out of it.
    clearShownNote();
}

void QELNotesView::clearShownNote()
{
    m_shownNote.reset();
    m_pageLoaded = false;
    ++m_pageGeneration; // a page still being made for the last note is dropped
    m_ui->printButton->setEnabled(false);
    m_ui->titleTextField->clear();
    m_ui->modifiedTextField->clear();
    m_ui->webView->setHtml(QString());
}

void QELNotesView::buttonPrintClicked()
{
    if (m_printer || !m_shownNote || !m_pageLoaded)
        return; // nothing shown yet, or the engine is still printing the last page
    // Made for each print and kept in m_printer until printFinished, which is what blocks a second
    // print meanwhile.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    PrintToFile::prepare(*printer, m_shownNote->title());
    // When the dialog is cancelled, the printer is dropped and m_printer stays empty.
    if (!m_choosePrinter(*printer, this))
        return;
    m_printer = std::move(printer);
    // The page is the note's body; on paper it is headed by its title and date.
    const QDateTime date = m_shownNote->lastModified().isValid() ? m_shownNote->lastModified()
                                                                 : m_shownNote->creationDate();
    m_ui->webView->print(
        m_printer.get(), m_shownNote->title(),
        date.isValid() ? QLocale().toString(date.toLocalTime().date(), QLocale::LongFormat)
                + QLatin1Char(' ') + LocaleTime::shortTime(date.toLocalTime().time())
                       : QString());
}

QELNoteCopyOptionsWindowController* QELNotesView::makeCopyOptionsDialog()
{
    return new QELNoteCopyOptionsWindowController(this);
}

// Collects the keys of the selected notes, asks for the options and a folder, then hands the notes
// to one copy job that is kept across requests.
void QELNotesView::RequestCopy()
{
    QList<QELNoteRowKey> keys;
    const QELNotesTable::Rows& rows = m_model->rows();
    for (int row : selectedRows())
        if (rows.at(row).type() == QELNoteTableObjectDefinition::kNote)
            keys.append(rows.at(row).rowKey());
    if (keys.isEmpty())
        return;
    // When a job already exists, its copy is cancelled first; otherwise the job is made once and
    // its progress reported.
    if (m_notesCopy) {
        m_notesCopy->cancelCopy();
    } else {
        m_notesCopy = std::make_unique<QELCopyNotes>();
        m_notesCopy->setDeviceInteface(deviceInterface());
        reportCopyJob(m_notesCopy.get(), L("COPYINGNOTES"), L("ALLNOTECOPYCOMPLETE"));
    }
    const std::optional<int> options = m_chooseOptions(this);
    // A cancelled options dialog or folder chooser ends the request with nothing copied.
    if (!options)
        return;
    const QString folder = chooseCopyFolder(L("SELECTOUTPUTDIRECTORY"), L("SELECTOUTPUT"));
    if (folder.isEmpty())
        return;
    // All notes, not only those the search shows, in the reader's order.
    QVariantList items;
    // Keys of notes that are not in m_notes give no item.
    for (const std::shared_ptr<QELNoteDetail>& note : std::as_const(m_notes))
        if (keys.contains(note->rowKey()))
            items.append(QELCopyNotes::itemForNote(note));
    // The reader goes with the job, which reads each note's media through it.
    m_notesCopy->setDatabaseReader(_databaseReader);
    m_notesCopy->setExportOptions(*options);
    runCopyJob(m_notesCopy.get(), items, folder);
}

void QELNotesView::RequestCancelCopy() { cancelCopyJobs(); }

QListView* QELNotesView::tableView() const { return m_ui->tableView; }
QELWebView* QELNotesView::webView() const { return m_ui->webView; }
QLabel* QELNotesView::titleTextField() const { return m_ui->titleTextField; }
QLabel* QELNotesView::modifiedTextField() const { return m_ui->modifiedTextField; }
QPushButton* QELNotesView::printButton() const { return m_ui->printButton; }
QPushButton* QELNotesView::copyButton() const { return m_ui->copyButton; }
