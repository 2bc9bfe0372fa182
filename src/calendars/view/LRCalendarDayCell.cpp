// SPDX-License-Identifier: GPL-3.0-or-later
#include "LRCalendarDayCell.h"

#include <QItemSelectionModel>
#include <QMouseEvent>

#include "CalendarDayCellDelegate.h"
#include "CalendarDayCellModel.h"
#include "LRCalendarView.h"
#include "QELDeviceCategoryContentView.h"

// m_model is built before m_delegate, which is given it, because the members are declared in that
// order; both are children of this cell.
LRCalendarDayCell::LRCalendarDayCell(LRCalendarView* grid)
    : QListView(grid)
    , m_grid(grid)
    , m_model(new CalendarDayCellModel(grid, this))
    , m_delegate(new CalendarDayCellDelegate(m_model, this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFont(CalendarDayCellDelegate::rowFont());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setFocusPolicy(Qt::ClickFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDragDropOverwriteMode(false);
    // Needed for the viewport to fill itself with the Base colour that setBackgroundColor sets.
    viewport()->setAutoFillBackground(true);
    // selectionModel() exists only once setModel has run, so this connect must follow it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LRCalendarDayCell::handleSelectionChanged);
}

// viewType 2 is the grid's week mode; the rows are rebuilt on every call, so a selection of the
// old rows is lost until the grid's reselect.
void LRCalendarDayCell::setDate(const QDate& day, int viewType, bool dayEnabled)
{
    m_date = day;
    m_viewType = viewType;
    m_dayEnabled = dayEnabled;
    m_delegate->setWeekView(viewType == 2);
    m_model->reload(day, viewType == 2, dayEnabled);
}

void LRCalendarDayCell::setBackgroundColor(const QColor& colour)
{
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, colour);
    viewport()->setPalette(p);
}

void LRCalendarDayCell::selectRow(int row)
{
    // Row 0 is the day's number; the first entry is row 1.
    selectionModel()->select(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

bool LRCalendarDayCell::hasSelectedRow() const { return selectionModel()->hasSelection(); }

void LRCalendarDayCell::handleSelectionChanged()
{
    viewport()->update();
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    // Row 0, the day's number, and an empty selection are not passed on; the repaint above comes
    // first so the highlight changes anyway.
    if (!m_grid || rows.isEmpty() || rows.first().row() < 1)
        return;
    m_grid->setSelectedEventToDateAndIndex(m_date, rows.first().row());
    m_grid->tableViewSelectionDidChange();
}

void LRCalendarDayCell::mousePressEvent(QMouseEvent* event)
{
    if (!m_grid)
        return;
    // A grid redraw below may re-date this very cell; hold on to the day.
    const QDate day = m_date;
    const QDate focus = m_grid->focusDate().date();
    const bool otherMonth =
        m_viewType == 1 && (day.month() != focus.month() || day.year() != focus.year());
    if (otherMonth) {
        // A click on an entry of a neighbouring month's day selects it there,
        // and so moves the grid to that month.
        const QModelIndex index = indexAt(event->position().toPoint());
        // The object is read before the redraw below refills this cell's model. A click on no
        // entry does nothing, and the press never reaches the list, so nothing is selected here.
        const CalendarEntry* entry = index.isValid() ? m_model->entryAt(index.row()) : nullptr;
        if (entry) {
            const void* object = entry->object.get();
            m_grid->selectObjectWithDate(object, day);
            m_grid->drawCalendar();
        }
        return;
    }
    // The redraw comes before the list's own press, which then replaces whatever it reselected; a
    // press that selects no row clears the grid's selection.
    m_grid->setFocusDate(QDateTime(day, QTime(0, 0), Qt::LocalTime));
    m_grid->drawCalendar();
    QListView::mousePressEvent(event);
    m_grid->deselectAllExceptForDate(this);
    if (!hasSelectedRow())
        m_grid->deselectAll();
}

void LRCalendarDayCell::startDrag(Qt::DropActions supportedActions)
{
    // Held for the drag's whole nested loop; when the view is retired, no drag begins.
    const QELDeviceCategoryContentView::LoopGuard guard(this);
    if (guard.viewRetired())
        return;
    QListView::startDrag(supportedActions);
}
