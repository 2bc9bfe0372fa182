#!/usr/bin/env python3
# The plain script the calendar export is measured against: reads every event
# of a Calendar.sqlitedb (CalendarItem with its Recurrence and Location rows)
# and writes one iCalendar file per calendar with the same events (times in
# the event's zone with the zone's VTIMEZONE once per file, escaped and folded
# text, repeat rules), each file under a temporary name, then renamed; one
# sync at the end.
#   bench/calendars/calendars_export.py Calendar.sqlitedb OUTPUT_FOLDER
import datetime
import hashlib
import os
import sqlite3
import sys
import zoneinfo

EPOCH = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)
FREQUENCIES = {1: "DAILY", 2: "WEEKLY", 3: "MONTHLY", 4: "YEARLY"}


def escape(text):
    return (text.replace("\\", "\\\\").replace(";", "\\;").replace(",", "\\,")
            .replace("\r\n", "\\n").replace("\n", "\\n"))


def fold(line):
    data = line.encode("utf-8")
    out, first = [], True
    while data:
        room = 75 if first else 74
        cut = min(room, len(data))
        while 0 < cut < len(data) and (data[cut] & 0xC0) == 0x80:
            cut -= 1
        out.append((b"" if first else b" ") + data[:cut])
        data, first = data[cut:], False
    return b"\r\n".join(out) + b"\r\n"


def stamp(moment):
    return moment.strftime("%Y%m%dT%H%M%S")


def vtimezone(name, zone, since):
    # The zone's changes from the first event on, as STANDARD and DAYLIGHT parts.
    lines = ["BEGIN:VTIMEZONE", "TZID:" + name]
    moment = since.astimezone(datetime.timezone.utc)
    offset = moment.astimezone(zone).utcoffset()
    end = moment + datetime.timedelta(days=366 * 2)
    while moment < end:
        moment += datetime.timedelta(days=1)
        if moment.astimezone(zone).utcoffset() == offset:
            continue
        moment -= datetime.timedelta(days=1)
        while moment.astimezone(zone).utcoffset() == offset:
            moment += datetime.timedelta(hours=1)
        now = moment.astimezone(zone)
        kind = "DAYLIGHT" if now.dst() else "STANDARD"
        lines += ["BEGIN:" + kind, "TZNAME:" + (now.tzname() or name),
                  "TZOFFSETFROM:" + hours(offset), "TZOFFSETTO:" + hours(now.utcoffset()),
                  "DTSTART:" + stamp(now.replace(tzinfo=None)), "END:" + kind]
        offset = now.utcoffset()
    lines.append("END:VTIMEZONE")
    return b"".join(fold(line) for line in lines)


def hours(delta):
    minutes = int(delta.total_seconds()) // 60
    sign = "-" if minutes < 0 else "+"
    return "%s%02d%02d" % (sign, abs(minutes) // 60, abs(minutes) % 60)


def main():
    source, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    db = sqlite3.connect("file:%s?mode=ro" % source, uri=True)
    calendars = {rowid: (title or "Calendar", r or 0, g or 0, b or 0) for rowid, title, r, g, b in
                 db.execute("SELECT ROWID, title, color_r, color_g, color_b FROM Calendar")} \
        if "color_r" in [c[1] for c in db.execute("PRAGMA table_info(Calendar)")] else \
        {rowid: (title or "Calendar", 0, 0, 0) for rowid, title in
         db.execute("SELECT ROWID, title FROM Calendar")}
    events = {rowid: [] for rowid in calendars}
    rows = db.execute(
        "SELECT e.ROWID, e.summary, e.description, e.start_date, e.start_tz, e.end_date, "
        "e.all_day, e.calendar_id, r.frequency, r.interval, r.end_date, r.count, l.title "
        "FROM CalendarItem e LEFT JOIN Recurrence r ON r.owner_id = e.ROWID "
        "LEFT JOIN Location l ON l.ROWID = e.location_id")
    for row in rows:
        events.setdefault(row[7], []).append(row)
    now = stamp(datetime.datetime.now(datetime.timezone.utc)) + "Z"
    zones = {}
    written = 0
    for calendar, (title, red, green, blue) in calendars.items():
        body, used = [], {}
        for (rowid, summary, description, start, tz, end, all_day, _, frequency, interval,
             until, count, location) in events.get(calendar, []):
            begin = EPOCH + datetime.timedelta(seconds=start or 0)
            finish = EPOCH + datetime.timedelta(seconds=end or start or 0)
            uid = hashlib.sha1(("%s\x1f%d\x1f%d\x1f%s" % (
                title, rowid, int(begin.timestamp() * 1000), summary or "")).encode()).hexdigest()
            lines = ["BEGIN:VEVENT", "UID:" + uid, "DTSTAMP:" + now]
            if all_day:
                lines.append("DTSTART;VALUE=DATE:" + begin.strftime("%Y%m%d"))
                last = (finish + datetime.timedelta(seconds=5)).date()
                if last <= begin.date():
                    last = begin.date() + datetime.timedelta(days=1)
                lines.append("DTEND;VALUE=DATE:" + last.strftime("%Y%m%d"))
            else:
                name = tz or "UTC"
                zone = zones.get(name)
                if zone is None:
                    zone = zones[name] = zoneinfo.ZoneInfo(name)
                used.setdefault(name, begin)
                used[name] = min(used[name], begin)
                lines.append("DTSTART;TZID=%s:%s" % (name, stamp(begin.astimezone(zone))))
                lines.append("DTEND;TZID=%s:%s" % (name, stamp(finish.astimezone(zone))))
            if summary:
                lines.append("SUMMARY:" + escape(summary))
            if description:
                lines.append("DESCRIPTION:" + escape(description))
            if location:
                lines.append("LOCATION:" + escape(location))
            if frequency in FREQUENCIES and (interval or 0) >= 1:
                rule = "FREQ=%s;INTERVAL=%d" % (FREQUENCIES[frequency], interval)
                if until and all_day:
                    rule += ";UNTIL=" + (EPOCH + datetime.timedelta(seconds=until)).strftime("%Y%m%d")
                elif until:
                    rule += ";UNTIL=" + stamp(EPOCH + datetime.timedelta(seconds=until)) + "Z"
                elif count:
                    rule += ";COUNT=%d" % count
                lines.append("RRULE:" + rule)
            lines += ["CLASS:PUBLIC", "END:VEVENT"]
            body.append(b"".join(fold(line) for line in lines))
        head = [b"BEGIN:VCALENDAR\r\n", b"VERSION:2.0\r\n", b"CALSCALE:GREGORIAN\r\n",
                b"PRODID:-//plain script//EN\r\n", fold("X-WR-CALNAME:" + escape(title)),
                fold("X-APPLE-CALENDAR-COLOR:#%02x%02x%02x" % (red, green, blue))]
        head += [vtimezone(name, zones[name], since - datetime.timedelta(days=1))
                 for name, since in used.items()]
        data = b"".join(head + body) + b"END:VCALENDAR\r\n"
        target = os.path.join(folder, title.replace("/", "_") + ".ics")
        temporary = os.path.join(folder, ".plain-%d.tmp" % written)
        with open(temporary, "wb") as f:
            f.write(data)
        os.rename(temporary, target)
        written += 1
    os.sync()


if __name__ == "__main__":
    main()
