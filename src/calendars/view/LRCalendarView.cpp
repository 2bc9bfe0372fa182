// SPDX-License-Identifier: GPL-3.0-or-later
#include "LRCalendarView.h"

#include <cmath>

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>

#include "CalendarDayCellModel.h"
#include "CalendarMonthLayout.h"
#include "LRCalendarDayCell.h"
#include "LocalizedStrings.h"

namespace {

// A frame of the layout, edges rounded so that neighbouring cells share them.
QRect toWidgetRect(const QRectF& frame, float height)
{
    // Frames are flipped to a top-left origin, then both corners are rounded rather than origin
    // and size, so neighbours share an edge; QRect's inclusive corner takes 1 off. A frame from x
    // 10.6 to 60.4 gives left 11, end 60, right 59, width 49.
    const QRectF f = CalendarMonthLayout::toTopLeft(frame, height);
    const QPoint topLeft(int(std::lround(f.left())), int(std::lround(f.top())));
    const QPoint end(int(std::lround(f.right())), int(std::lround(f.bottom())));
    return QRect(topLeft, end - QPoint(1, 1));
}

QDateTime localMidnight(const QDateTime& date)
{
    // Midnight, as local time, of the local day the given moment falls on.
    return QDateTime(date.toLocalTime().date(), QTime(0, 0), Qt::LocalTime);
}

} // namespace

LRCalendarView::LRCalendarView(QWidget* parent)
    : QWidget(parent)
    , m_now([] { return QDateTime::currentDateTime(); })
{
    m_focusDate = localMidnight(m_now());
    m_currentMonthField = new QLabel(this);
    m_currentMonthField->setObjectName(QStringLiteral("currentMonthField"));
    m_currentMonthField->setAlignment(Qt::AlignCenter);
    auto button = [this](const QString& title, const char* name) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(QLatin1String(name));
        b->setFlat(true);
        b->setFocusPolicy(Qt::NoFocus);
        // Each button passes its own text at click time: "<" and ">" step, and the today button's
        // text goes to now.
        connect(b, &QPushButton::clicked, this, [this, b] { changeDateIncrementally(b->text()); });
        return b;
    };
    m_leftButton = button(QStringLiteral("<"), "leftButton");
    m_rightButton = button(QStringLiteral(">"), "rightButton");
    m_todayButton = button(L("TODAY"), "todayButton");
    for (QLabel*& field : m_weekdayFields) {
        field = new QLabel(this);
        field->setAlignment(Qt::AlignCenter);
    }
    for (size_t i = 0; i < m_cells.size(); ++i) {
        m_cells[i] = new LRCalendarDayCell(this);
        m_cells[i]->setObjectName(QStringLiteral("dayCell%1").arg(i));
    }
    // All 42 cells and 7 weekday labels must exist before this drawing, which uses every one.
    drawCalendar();
}

LRCalendarView::~LRCalendarView() = default;

void LRCalendarView::setNow(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    // The focus jumps to the new clock's today before the redraw.
    m_focusDate = localMidnight(m_now());
    drawCalendar();
}

bool LRCalendarView::addObject(std::shared_ptr<const void> object, const QString& title,
                               const QDateTime& start, const QDateTime& end, const QColor& color,
                               bool allDay)
{
    return m_dayMap.addObject(std::move(object), title, start, end, color, allDay);
}

void LRCalendarView::addEntries(const QList<CalendarEntry>& entries)
{
    m_dayMap.addEntries(entries);
}

void LRCalendarView::setDayMap(CalendarDayMap map)
{
    // The selection is moved over before the old map goes, so the next drawing can reselect it.
    map.takeSelectionFrom(m_dayMap);
    m_dayMap = std::move(map);
}

void LRCalendarView::setEntrySource(EntrySource source) { m_entrySource = std::move(source); }

void LRCalendarView::removeAllObjects()
{
    m_dayMap.removeAllObjects();
    drawCalendar();
}

void LRCalendarView::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    // Only the background; the cells, labels and buttons paint themselves over it.
    painter.fillRect(rect(), Qt::white);
}

void LRCalendarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout is made from the widget's size, so every resize lays the grid out again.
    drawCalendar();
}

void LRCalendarView::drawCalendar()
{
    // Clearing the flag makes a redraw queued by moveSelectedEventToDate do nothing once this
    // drawing has run.
    m_redrawQueued = false;
    const float w = float(width());
    const float h = float(height());
    const CalendarMonthLayout layout(m_focusDate.date(), weeklyView(), m_hideWeekends, w, h);
    if (m_entrySource) {
        // Counts on the shown cells running from 0 without gaps: with cells 0 to 34 shown, the
        // source is asked for the days of cells 0 and 34, and its entries are filed before the
        // cells reload.
        int lastCell = 0;
        while (layout.isCellShown(lastCell + 1))
            ++lastCell;
        m_dayMap.addEntries(m_entrySource(layout.cellDate(0), layout.cellDate(lastCell)));
    }

    QFont titleFont = font();
    titleFont.setPointSize(14);
    m_currentMonthField->setFont(titleFont);
    // The weekdays' names in the language of the month's: "Dezember" over
    // "Montag", never over "Monday".
    const QLocale locale;
    m_currentMonthField->setText(locale.toString(m_focusDate.date(), QStringLiteral("MMMM yyyy")));
    m_leftButton->setGeometry(toWidgetRect(layout.previousButtonFrame(), h));
    m_rightButton->setGeometry(toWidgetRect(layout.nextButtonFrame(), h));
    m_todayButton->setGeometry(toWidgetRect(layout.todayButtonFrame(), h));
    m_currentMonthField->setGeometry(
        toWidgetRect(layout.monthFieldFrame(float(m_currentMonthField->height())), h));
    for (size_t i = 0; i < m_weekdayFields.size(); ++i) {
        // The fields run from Sunday; Qt numbers Sunday 7.
        m_weekdayFields[i]->setText(
            locale.standaloneDayName(i == 0 ? 7 : int(i), QLocale::LongFormat));
        m_weekdayFields[i]->setGeometry(toWidgetRect(layout.weekdayFrame(int(i)), h));
        m_weekdayFields[i]->update();
    }
    for (int i = 0; i < CalendarMonthLayout::kCellCount; ++i) {
        LRCalendarDayCell* c = m_cells[size_t(i)];
        if (!layout.isCellShown(i)) {
            c->hide();
            continue;
        }
        c->setGeometry(toWidgetRect(layout.cellFrame(i), h));
        c->setDate(layout.cellDate(i), m_currentView, layout.isCellEnabled(i));
        c->show();
    }
    // Tinting and reselecting follow setDate, since both depend on the cells' new dates and rows.
    colorCells();
    reselect();
}

// A cell's rows are made anew at each drawing; the selected entry stays selected.
void LRCalendarView::reselect()
{
    // Rows are matched by title and object rather than by number; the first match on the day is
    // selected, at its index plus 1 for the day-number row.
    const QDate day = m_dayMap.selectedDate();
    LRCalendarDayCell* c = day.isValid() ? cellForDate(day) : nullptr;
    if (!c)
        return;
    const std::vector<CalendarEntryPtr>& entries = m_dayMap.entriesForDate(day);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]->title == m_dayMap.selectedTitle()
            && entries[i]->object == m_dayMap.selectedObject()) {
            c->selectRow(int(i) + 1);
            return;
        }
    }
}

void LRCalendarView::colorCells()
{
    const QDate focus = m_focusDate.date();
    // Today is taken in local time from m_now, so a fixed clock fixes the tint.
    const QDate today = m_now().toLocalTime().date();
    for (LRCalendarDayCell* c : m_cells)
        c->setBackgroundColor(
            CalendarMonthLayout::cellColor(c->date(), focus, today, weeklyView()));
}

LRCalendarDayCell* LRCalendarView::cellForDate(const QDate& day) const
{
    for (LRCalendarDayCell* c : m_cells)
        if (!c->isHidden() && c->date() == day)
            return c;
    return nullptr;
}

void LRCalendarView::setFocusDate(const QDateTime& date)
{
    // Only the tint changes; a caller that moves to another month must call drawCalendar itself.
    m_focusDate = date.toLocalTime();
    colorCells();
}

void LRCalendarView::setHiddenWeekends(bool hidden)
{
    m_hideWeekends = hidden;
    drawCalendar();
}

void LRCalendarView::setWeeklyView()
{
    m_currentView = 2;
    drawCalendar();
}

void LRCalendarView::setMonthlyView()
{
    m_currentView = 1;
    drawCalendar();
}

void LRCalendarView::setSelectedEventToDateAndIndex(const QDate& day, int row)
{
    m_dayMap.setSelectedEventToDateAndIndex(day, row);
}

void LRCalendarView::selectObjectWithDate(const void* object, const QDate& day)
{
    // Clears every cell's list selection and moves the focus; the rows are selected again only
    // when the map reports it found the object on that day. No selectionDidChange is emitted here.
    deselectAllExceptForDate(nullptr);
    setFocusDate(QDateTime(day, QTime(0, 0), Qt::LocalTime));
    if (m_dayMap.selectObjectWithDate(object, day))
        reselect();
}

void LRCalendarView::deselectAll()
{
    // The signal is emitted only when the map had a selection, so repeated calls stay quiet.
    const bool hadSelection = m_dayMap.deselectAll();
    deselectAllExceptForDate(nullptr);
    if (hadSelection)
        tableViewSelectionDidChange();
}

void LRCalendarView::deselectAllExceptForDate(const LRCalendarDayCell* keep)
{
    for (LRCalendarDayCell* c : m_cells)
        if (c != keep)
            c->clearSelection();
}

void LRCalendarView::tableViewSelectionDidChange() { emit selectionDidChange(); }

void LRCalendarView::moveSelectedEventToDate(const QDate& day)
{
    if (!m_dayMap.moveSelectedEventToDate(day))
        return;
    // Called from inside a cell's drop: the cells are refilled once it has ended.
    if (!m_redrawQueued) {
        m_redrawQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_redrawQueued)
                    drawCalendar();
            },
            Qt::QueuedConnection);
    }
    emit eventDidMove();
}

void LRCalendarView::changeDateIncrementally(const QString& label)
{
    deselectAll();
    const CalendarDayMap::ViewType view =
        weeklyView() ? CalendarDayMap::ViewType::Week : CalendarDayMap::ViewType::Month;
    // The selection was cleared, and announced if there was one, before the focus moves; the step
    // or jump comes from the current view, the focus and the clock's now, and is kept in local
    // time.
    m_focusDate = CalendarDayMap::changedFocusDate(m_focusDate, view, label, m_now()).toLocalTime();
    drawCalendar();
}
