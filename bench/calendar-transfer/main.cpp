// SPDX-License-Identifier: GPL-3.0-or-later
// Adds one device calendar of N events (an hour and a half apart, in UTC) to
// an empty calendar folder through the calendar transfer, then adds it again
// (every event is there already and is only looked up), and prints the
// events a second of each run; then runs plain_calendar_add.py beside this
// file, a plain script writing the same files, and prints the ratio. Events
// a second that stay level from 4,000 to 40,000 events show that adding is
// linear in the calendar's events. Without arguments the sizes are 4,000 and
// 40,000 events.
//   bench_calendar_transfer [EVENTS] [--keep FOLDER]
#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include "FolderCalendarStoreHost.h"
#include "JobEndWaiter.h"
#include "PlainScript.h"
#include "QELTransferCalendars.h"

namespace {

QELCalendarDetailPtr calendarOf(int events)
{
    auto calendar = std::make_shared<QELCalendarDetail>();
    calendar->title = QStringLiteral("Bench");
    calendar->colorRed = 0x33;
    calendar->colorGreen = 0x66;
    calendar->colorBlue = 0xCC;
    const QDateTime first(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < events; ++i) {
        auto event = std::make_shared<QELCalendarComponent>();
        event->summary = QStringLiteral("Event %1").arg(i);
        event->timeZone = QStringLiteral("UTC");
        event->relationshipDateTimeProperty = std::make_shared<QELCalendarDateTimeProperties>();
        event->relationshipDateTimeProperty->dtstart = first.addSecs(90 * 60 * qint64(i));
        event->relationshipDateTimeProperty->dtend = first.addSecs(90 * 60 * qint64(i) + 3600);
        calendar->relationshipComponents.push_back(event);
    }
    return calendar;
}

// One run of the transfer into `root`: its seconds, and what it added and
// found there already.
double transfer(const QString& root, const QELCalendarDetailPtr& calendar, quint32* added,
                quint32* there)
{
    QEventLoop loop;
    JobEndWaiter waiter(loop);
    QELTransferCalendars job;
    job.setCalendarStoreHost(std::make_shared<FolderCalendarStoreHost>(root));
    job.setDelegate(&waiter);
    job.setItemQueue({QVariant::fromValue(calendar)});
    const auto start = std::chrono::steady_clock::now();
    job.startCopy();
    loop.exec();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *added = job.eventsAdded();
    *there = job.duplicatesSkipped();
    return seconds;
}

bool runSize(const QString& work, int events)
{
    QDir(work).removeRecursively();
    const QELCalendarDetailPtr calendar = calendarOf(events);
    quint32 added = 0;
    quint32 there = 0;
    const double first = transfer(work + QStringLiteral("/ours"), calendar, &added, &there);
    std::printf("calendar add %d events: %u added in %.3f s, %.0f events/s\n", events, added, first,
                first > 0 ? events / first : 0.0);
    quint32 again = 0;
    quint32 found = 0;
    const double second = transfer(work + QStringLiteral("/ours"), calendar, &again, &found);
    std::printf("calendar add again %d events: %u there already in %.3f s, %.0f events/s\n", events,
                found, second, second > 0 ? events / second : 0.0);
    const double script = PlainScript::pythonSecondsOf(
        QStringLiteral(PLAIN_SCRIPT), {QString::number(events), work + QStringLiteral("/script")});
    std::printf("plain script %d events: %.0f events/s\n", events,
                script > 0 ? events / script : 0.0);
    PlainScript::printRow("calendar add, events", events, first, script, 1.5);
    std::fflush(stdout);
    return script >= 0 && added == quint32(events) && found == quint32(events);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orvane=false"));
    const PlainScript::ScaleArguments arguments = PlainScript::scaleArguments(argc, argv);
    const bool fine =
        PlainScript::runScales(arguments, {4000, 40000}, home.path(),
                               [](const QString& work, int size) { return runSize(work, size); });
    return fine ? 0 : 1;
}
