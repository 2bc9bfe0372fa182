#!/usr/bin/env python3
# The same work as the calendar transfer benchmark, as a plain script would do
# it: makes the calendar folder "Bench" (displayname, color) under ROOT and
# writes EVENTS events of the benchmark's pattern, one "<uid>.ics" file each,
# every file under a temporary name, synced and renamed, after one look at
# the titles and times the folder holds already. Prints its seconds.
#   plain_calendar_add.py EVENTS ROOT
import datetime
import os
import sys
import time
import uuid


def write_atomically(path, data):
    temporary = os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".tmp")
    with open(temporary, "wb") as out:
        out.write(data)
        out.flush()
        os.fsync(out.fileno())
    os.rename(temporary, path)


def stamp(t):
    return t.strftime("%Y%m%dT%H%M%SZ")


def held_events(folder):
    held = set()
    for name in os.listdir(folder):
        if not name.endswith(".ics"):
            continue
        summary = start = end = None
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\r\n")
                if line.startswith("SUMMARY:"):
                    summary = line[8:]
                elif line.startswith("DTSTART"):
                    start = line.split(":", 1)[1]
                elif line.startswith("DTEND"):
                    end = line.split(":", 1)[1]
        held.add((summary, start, end))
    return held


def main():
    count, root = int(sys.argv[1]), sys.argv[2]
    begin = time.monotonic()
    folder = os.path.join(root, "Bench")
    os.makedirs(folder, exist_ok=True)
    write_atomically(os.path.join(folder, "displayname"), b"Bench")
    write_atomically(os.path.join(folder, "color"), b"#3366CC")
    held = held_events(folder)
    first = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
    now = stamp(datetime.datetime.now(datetime.timezone.utc))
    for i in range(count):
        title = "Event %d" % i
        start = stamp(first + datetime.timedelta(minutes=90 * i))
        end = stamp(first + datetime.timedelta(minutes=90 * i + 60))
        if (title, start, end) in held:
            continue
        uid = str(uuid.uuid4())
        text = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//plain//EN\r\nBEGIN:VEVENT\r\n"
                "UID:%s\r\nDTSTAMP:%s\r\nDTSTART:%s\r\nDTEND:%s\r\nSUMMARY:%s\r\n"
                "END:VEVENT\r\nEND:VCALENDAR\r\n" % (uid, now, start, end, title))
        write_atomically(os.path.join(folder, uid + ".ics"), text.encode("utf-8"))
        held.add((title, start, end))
    print("plain script: %d events in %.3f s" % (count, time.monotonic() - begin))


main()
