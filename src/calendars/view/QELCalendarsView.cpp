// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCalendarsView.h"

#include <algorithm>
#include <functional>

#include <QButtonGroup>
#include <QDir>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include "CalendarOccurrences.h"
#include "FolderBackupFileSource.h"
#include "LRCalendarView.h"
#include "LocalizedStrings.h"
#include "PlainText.h"
#include "QELCalendarHTMLCodeToIconTransformer.h"
#include "QELCalendarListModel.h"
#include "QELCalendarsDbReader.h"
#include "QELCopyCalendars.h"
#include "QELCopyEndMessage.h"
#include "QELCopyOutcome.h"
#include "QELDeviceBackup.h"
#include "QELDeviceCategoryContentViewDelegate.h"
#include "QELDeviceInterface.h"
#include "QELNothingFoundView.h"
#include "QELPagedView.h"
#include "QELTransferCalendars.h"

namespace {

// The backup's data type of the calendar database.
constexpr int kCalendarDatabaseType = 1;

// The years before and after now whose repeats the load prepares.
constexpr int kPreparedYears = 2;

} // namespace

// What the load's worker hands to the main thread, in one piece.
struct QELCalendarsView::LoadResult {
    quint64 generation = 0;
    std::shared_ptr<QELCalendarsReader> reader;
    QList<QELCalendarDetailPtr> calendars;
    // The occurrences of the events around now, filed by day on the worker.
    std::shared_ptr<CalendarDayMap> days = std::make_shared<CalendarDayMap>();
    // The repeats of the months the user pages to, made when shown.
    std::shared_ptr<CalendarOccurrences> occurrences = std::make_shared<CalendarOccurrences>();
    // The database is there but could not be read (why, for the log).
    bool failed = false;
    QString error;
    // The database could not be had at all, in the lookup's words.
    QString lookupFailure;
    // What the read had to go without (events without a start, details of
    // the events the file does not hold).
    QStringList warnings;
};

QELCalendarsView::QELCalendarsView(const QRect& frame, QWidget* parent)
    : QELDeviceDataCategoryContentView(frame, parent)
    , m_now([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("QELCalendarsView"));
    m_content = new QWidget;
    auto* splitter = new QSplitter(Qt::Horizontal, m_content);
    auto* outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(splitter);

    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(6, 6, 6, 6);
    auto* segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(0);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    const char* const segmentKeys[] = {"MONTH", "WEEK"};
    const char* const segmentNames[] = {"monthSegmentButton", "weekSegmentButton"};
    for (int i = 0; i < 2; ++i) {
        auto* segment = new QToolButton(left);
        segment->setText(L(segmentKeys[i]));
        segment->setObjectName(QLatin1String(segmentNames[i]));
        segment->setCheckable(true);
        segment->setChecked(i == 0);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_segments->addButton(segment, i);
        segmentRow->addWidget(segment);
    }
    leftLayout->addLayout(segmentRow);
    m_calendarList = new QListView(left);
    m_calendarList->setObjectName(QStringLiteral("calendarList"));
    m_calendarList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_calendarList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_calendarList->setIconSize(QSize(QELCalendarHTMLCodeToIconTransformer::kIconSize,
                                      QELCalendarHTMLCodeToIconTransformer::kIconSize));
    m_model = new QELCalendarListModel(this);
    m_calendarList->setModel(m_model);
    leftLayout->addWidget(m_calendarList, 1);
    m_exportButton = new QPushButton(L("EXPORTASICALENDAR"), left);
    m_addButton = new QPushButton(L("ADDTOCALENDAR"), left);
    leftLayout->addWidget(m_exportButton);
    leftLayout->addWidget(m_addButton);

    m_calendarView = new LRCalendarView(splitter);
    m_calendarView->setObjectName(QStringLiteral("calendarView"));
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 700});
    setView(m_content);

    connect(m_segments, &QButtonGroup::idClicked, this,
            &QELCalendarsView::segmentViewSelectionControlClicked);
    connect(m_exportButton, &QPushButton::clicked, this,
            &QELCalendarsView::copyAsICalFileButtonClicked);
    connect(m_addButton, &QPushButton::clicked, this,
            &QELCalendarsView::copySelectionToICalButtonClicked);
}

QELCalendarsView::~QELCalendarsView()
{
    // The load's worker hands its result to this view.
    joinWorkerLoads();
}

void QELCalendarsView::setNow(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    m_calendarView->setNow(m_now);
}

QColor QELCalendarsView::_getColorFromHTMLCode(const QString& code)
{
    return QELCalendarHTMLCodeToIconTransformer::colorFromHTMLCode(code);
}

void QELCalendarsView::loadData()
{
    m_calendarList->setVisible(false);
    QELDeviceDataCategoryContentView::loadData();
    const std::shared_ptr<QELDeviceBackup> backup = deviceBackup();
    const QString folder = viewDataPath();
    const bool iOSDevice =
        deviceInterface() && deviceInterface()->connectedDeviceOperatingSystem() == 1;
    const QDateTime now = m_now();
    const quint64 generation = ++m_loadGeneration;
    startWorkerLoad([this, backup, folder, iOSDevice, now, generation] {
        auto result = std::make_shared<LoadResult>();
        result->generation = generation;
        QString path;
        if (iOSDevice) {
            if (!folder.isEmpty()) {
                FolderBackupFileSource source(folder);
                path = source.GetPathToDataOfType(kCalendarDatabaseType);
                result->lookupFailure = source.lookupFailure();
            } else if (backup) {
                path = backup->GetPathToDataOfType(kCalendarDatabaseType);
                result->lookupFailure = backup->lookupFailure();
            }
        }
        if (!path.isEmpty()) {
            std::unique_ptr<QELCalendarsDbReader> reader =
                QELCalendarsDbReader::initWithCalendarsDbPath(path);
            if (!reader) {
                result->failed = true;
                result->error = QStringLiteral("no calendar store could be made");
            } else if (reader->loadCalendars()) {
                result->calendars = reader->getCalendars();
                result->warnings = reader->warnings();
                if (result->calendars.isEmpty() && !reader->lastError().isEmpty()) {
                    result->failed = true;
                    result->error = reader->lastError();
                }
            }
            // Each calendar's own events: two calendars of one title would
            // otherwise show each other's events twice.
            for (const QELCalendarDetailPtr& calendar : std::as_const(result->calendars)) {
                if (isLoadCancelled())
                    break;
                const QColor colour = _getColorFromHTMLCode(calendar->colorHTMLCode);
                for (const QELCalendarComponentPtr& event : calendar->relationshipComponents)
                    result->days->addEntries(result->occurrences->addEvent(event, colour));
            }
            // The months around now are ready when the grid is first shown;
            // the others are made when the user pages to them.
            if (!isLoadCancelled()) {
                const QDate today = now.toLocalTime().date();
                result->days->addEntries(result->occurrences->entriesBetween(
                    today.addYears(-kPreparedYears), today.addYears(kPreparedYears)));
            }
            result->reader = std::move(reader);
        }
        QMetaObject::invokeMethod(
            this, [this, result] { _workerLoadComplete(result); }, Qt::QueuedConnection);
    });
}

void QELCalendarsView::_workerLoadComplete(const std::shared_ptr<LoadResult>& result)
{
    if (result->generation != m_loadGeneration)
        return;
    _calendarReader = result->reader;
    m_model->setCalendars(result->calendars);
    if (result->calendars.isEmpty() && !result->lookupFailure.isEmpty()) {
        loadDataFailedBecause(result->lookupFailure);
        return;
    }
    if (result->failed) {
        loadDataFailed(QStringLiteral("calendar database: ") + result->error,
                       L("READSUBJECTCALENDARS"));
        return;
    }
    loadDataComplete();
    showReadWarnings(result->warnings);
    m_calendarList->setVisible(true);
    if (result->calendars.isEmpty()) {
        showNoCalendarsFoundView();
        return;
    }
    if (m_noCalendarsFoundView)
        m_noCalendarsFoundView->close();
    m_content->show();
    // A new load shows what it read, not what an earlier one had added.
    m_calendarView->setDayMap(std::move(*result->days));
    m_calendarView->setEntrySource(
        [occurrences = result->occurrences](const QDate& first, const QDate& last) {
            return occurrences->entriesBetween(first, last);
        });
    m_calendarView->drawCalendar();
}

void QELCalendarsView::showNoCalendarsFoundView()
{
    if (!m_noCalendarsFoundView)
        m_noCalendarsFoundView = new QELNothingFoundView(
            L("NOCALENDARSFOUND"), QStringLiteral("noCalendarsFoundLabel"), rect(), this);
    m_noCalendarsFoundView->setIsOpaque(true);
    m_noCalendarsFoundView->addToSuperview(this);
    m_noCalendarsFoundView->hideAllOtherSubViews();
    m_noCalendarsFoundView->resize();
}

const QList<QELCalendarDetailPtr>& QELCalendarsView::calendars() const
{
    return m_model->calendars();
}

void QELCalendarsView::search(const QString& text) { (void)text; }

void QELCalendarsView::segmentViewSelectionControlClicked(int segment)
{
    if (QAbstractButton* button = m_segments->button(segment))
        button->setChecked(true);
    if (segment == 0)
        m_calendarView->setMonthlyView();
    else
        m_calendarView->setWeeklyView();
}

QVariantList QELCalendarsView::queuedCalendars() const
{
    QModelIndexList rows = m_calendarList->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QVariantList items;
    for (const QModelIndex& row : std::as_const(rows))
        items.append(QVariant::fromValue(calendars().at(row.row())));
    if (items.isEmpty())
        for (const QELCalendarDetailPtr& calendar : calendars())
            items.append(QVariant::fromValue(calendar));
    return items;
}

void QELCalendarsView::copyAsICalFileButtonClicked()
{
    if (!_copyCalendars) {
        _copyCalendars = std::make_unique<QELCopyCalendars>();
        reportCopyJob(_copyCalendars.get(), L("EXPORTINGCALENDARS"), L("ALLCALENDARSCOPYIED"));
        _copyCalendars->setDeviceInteface(deviceInterface());
    }
    const QString folder = chooseCopyFolder();
    if (folder.isEmpty())
        return;
    runCopyJob(_copyCalendars.get(), queuedCalendars(), folder);
}

void QELCalendarsView::copySelectionToICalButtonClicked()
{
    if (!_transferCalendars) {
        _transferCalendars = std::make_unique<QELTransferCalendars>();
        reportCopyJob(_transferCalendars.get(), L("COPYINGTOICAL"),
                      [this](const QELCopyOutcome& outcome) { transferEnded(outcome); });
        _transferCalendars->setDeviceInteface(deviceInterface());
    }
    forgetCopyFolder();
    runCopyJob(_transferCalendars.get(), queuedCalendars());
}

void QELCalendarsView::RequestCancelCopy() { cancelCopyJobs(); }

void QELCalendarsView::transferEnded(const QELCopyOutcome& outcome)
{
    // What happened first, then what of it is not there and why, then where.
    QString top = QELCopyEndMessage::topLine(outcome, L("ALLCALENDARSCOPYIED"));
    if (_transferCalendars && !outcome.complete() && outcome.finishedRightly()) {
        // Every calendar is there whole, some of its events from before: the
        // top says how many this run added, and the detail how many were there.
        if (const quint32 added = _transferCalendars->eventsAdded(); added > 0)
            top = Ln("EVENTSADDEDTOCALENDARS", added);
        else if (_transferCalendars->duplicatesSkipped() > 0)
            top = L("CALENDARSALREADYHELD");
    }
    // A run that did not end whole (a failure, a cancel, a full disk, the
    // device gone, an event file moved away or refused by the disk): the
    // calendar is one item, but its events are what the run adds, so the end
    // counts the events that are there ("5,003 of 5,004 events added"), not
    // the calendars whole.
    QELCopyOutcome told = outcome;
    const quint32 added = _transferCalendars ? _transferCalendars->eventsAdded() : 0;
    const quint32 moved = _transferCalendars ? _transferCalendars->eventsMovedAway() : 0;
    if (_transferCalendars && !outcome.finishedRightly() && (added > 0 || moved > 0)) {
        const quint32 given = _transferCalendars->eventsGiven();
        const quint32 notToAdd =
            _transferCalendars->duplicatesSkipped() + _transferCalendars->eventsLeftOut();
        const quint32 toAdd = std::max(given > notToAdd ? given - notToAdd : 0, added);
        const char* counted = "EVENTSADDEDOF";
        if (outcome.cancelled)
            counted = "EVENTSADDEDOFCANCELLED";
        else if (outcome.stopped && outcome.firstFailure == CopyFailure::DiskFull)
            counted = "EVENTSADDEDOFDISKFULL";
        QStringList parts{Ln(counted, toAdd).arg(QLocale().toString(added))};
        if (moved > 0)
            parts << Ln("EVENTSMOVEDAWAY", moved);
        top = parts.join(QStringLiteral("; "));
        // Said in events above, not again as calendars below.
        told.goneItems = 0;
    }
    QStringList bottom;
    if (const QString detail = QELCopyEndMessage::detail(told); !detail.isEmpty())
        bottom << detail;
    // A calendar cut short or with events that failed is not counted as
    // copied: what of it is there is told here.
    if (_transferCalendars) {
        for (const QELTransferCalendars::PartlyWritten& part : _transferCalendars->partlyWritten())
            bottom << LocalizedStrings::count(QStringLiteral("CALENDARPARTLYWRITTEN"), part.events)
                          .arg(part.written)
                          .arg(part.title);
    }
    // Where they went, only when something went there.
    QString folder = _transferCalendars ? _transferCalendars->destination() : QString();
    if (!QELCopyEndMessage::somethingCopied(outcome) && added == 0)
        folder.clear();
    if (!folder.isEmpty())
        // The path stays whole on its line: a break inside it reads as two folders.
        bottom << L("CALENDARSTRANSFERREDTO")
                      .arg(PlainText::unbrokenPath(QDir::toNativeSeparators(folder)));
    if (delegate())
        delegate()->OnCopyEnded(top, bottom.join(QLatin1Char('\n')), folder);
}
