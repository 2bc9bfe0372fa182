// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a generated Calendar.sqlitedb of events in 20 calendars (30 % of them
// repeating) into the calendar store, exports every calendar as an iCalendar
// file, expands every event with its repeats into the calendar grid's day
// map, and prints the seconds of each step and the peak memory; then runs
// calendars_export.py beside this file, a plain script writing the same
// events from the same file, and prints the ratio. Without arguments the
// sizes are 1,000, 10,000 and 100,000 events.
//   bench_calendars [EVENTS [CALENDARS [REPEATING_PERCENT]]] [--keep FOLDER]
#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include "CalendarDayMap.h"
#include "CalendarFixture.h"
#include "JobEndWaiter.h"
#include "PlainScript.h"
#include "QELCalendarHTMLCodeToIconTransformer.h"
#include "QELCalendarsDbReader.h"
#include "QELCopyCalendars.h"
#include "RecurrenceExpansion.h"

namespace {

double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

namespace {

// One size: the figures of the read, the export and the grid, then the
// script's beside them.
bool runSize(const QString& work, int eventCount, int calendarCount, int repeatingPercent)
{
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    const QString database = work + QStringLiteral("/Calendar.sqlitedb");
    QString error;
    if (!CalendarFixture::write(
            database, CalendarFixture::generated(eventCount, calendarCount, repeatingPercent),
            &error)) {
        std::fprintf(stderr, "cannot write the database: %s\n", qPrintable(error));
        return false;
    }

    resetPeakMemory();
    const auto readStart = std::chrono::steady_clock::now();
    std::unique_ptr<QELCalendarsDbReader> reader =
        QELCalendarsDbReader::initWithCalendarsDbPath(database);
    if (!reader) {
        std::fprintf(stderr, "no calendar store\n");
        return false;
    }
    reader->loadCalendars();
    const QList<QELCalendarDetailPtr> calendars = reader->getCalendars();
    const double readSeconds = secondsSince(readStart);
    size_t events = 0;
    QVariantList items;
    for (const QELCalendarDetailPtr& calendar : calendars) {
        events += calendar->relationshipComponents.size();
        items.append(QVariant::fromValue(calendar));
    }

    const QString out = work + QStringLiteral("/export");
    QDir().mkpath(out);
    const auto exportStart = std::chrono::steady_clock::now();
    QEventLoop loop;
    JobEndWaiter waiter(loop);
    QELCopyCalendars job;
    job.setDelegate(&waiter);
    job.setBaseCopyPath(out);
    job.setItemQueue(items);
    job.startCopy();
    loop.exec();
    const double exportSeconds = secondsSince(exportStart);

    // The view's load: the occurrences of every event, filed by day, seen from
    // the generated events' first year.
    const QDateTime now(QDate(2023, 6, 1), QTime(12, 0), Qt::LocalTime);
    const auto expandStart = std::chrono::steady_clock::now();
    CalendarDayMap grid;
    qsizetype occurrences = 0;
    for (const QELCalendarDetailPtr& calendar : calendars) {
        const QColor colour =
            QELCalendarHTMLCodeToIconTransformer::colorFromHTMLCode(calendar->colorHTMLCode);
        QList<CalendarEntry> entries;
        for (const QELCalendarComponentPtr& event : calendar->relationshipComponents)
            entries.append(RecurrenceExpansion::entriesForEvent(event, colour, now));
        occurrences += entries.size();
        grid.addEntries(entries);
    }
    const double expandSeconds = secondsSince(expandStart);
    std::printf("calendar grid: %lld occurrences on %lld days expanded and filed in %.3f s\n",
                static_cast<long long>(occurrences), static_cast<long long>(grid.dayCount()),
                expandSeconds);

    std::printf("calendars: %lld calendars, %zu events read in %.3f s (store saved), exported "
                "in %.3f s (%u failed); together %.3f s; peak memory %.1f MiB\n",
                static_cast<long long>(calendars.size()), events, readSeconds, exportSeconds,
                job.failedItemCount(), readSeconds + exportSeconds, peakMemoryMiB());
    const double script = PlainScript::pythonSecondsOf(
        QStringLiteral(PLAIN_SCRIPT), {database, work + QStringLiteral("/script-export")});
    PlainScript::printRow("calendars -> .ics, events", eventCount, readSeconds + exportSeconds,
                          script, 1.5);
    return script >= 0 && job.failedItemCount() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orvane=false"));
    const PlainScript::ScaleArguments arguments = PlainScript::scaleArguments(argc, argv);
    const int calendarCount = arguments.numbers.value(1, 20);
    const int repeatingPercent = arguments.numbers.value(2, 30);
    const bool fine = PlainScript::runScales(
        arguments, {1000, 10000, 100000}, home.path(), [&](const QString& work, int size) {
            return runSize(work, size, calendarCount, repeatingPercent);
        });
    return fine ? 0 : 1;
}
