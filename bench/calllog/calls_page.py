#!/usr/bin/env python3
# The plain script the call log page is measured against: reads every call of
# a CallHistory.storedata, names each number from an AddressBook.sqlitedb
# (numbers compared by their last ten digits, each distinct number once), and
# writes one escaped HTML page of all calls, newest first, under a temporary
# name, then renamed and synced.
#   bench/calllog/calls_page.py CallHistory.storedata AddressBook.sqlitedb OUTPUT_FOLDER
import datetime
import html
import os
import sqlite3
import sys

EPOCH = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)


def digits(number):
    return "".join(c for c in number if c.isdigit())[-10:]


def duration(seconds):
    n = int(seconds or 0)
    if n <= 0:
        return "00:00"
    hours, minutes, seconds = n // 3600, n % 3600 // 60, n % 60
    return ("%02d:" % hours if hours else "") + "%02d:%02d" % (minutes, seconds)


def main():
    store, book, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    people = sqlite3.connect("file:%s?mode=ro" % book, uri=True)
    names = {}
    for first, last, value in people.execute(
            "SELECT p.First, p.Last, v.value FROM ABPerson p "
            "JOIN ABMultiValue v ON v.record_id = p.ROWID WHERE v.property = 3"):
        names.setdefault(digits(value or ""), " ".join(x for x in (first, last) if x))
    calls = sqlite3.connect("file:%s?mode=ro" % store, uri=True)
    shown = {}
    parts = ["<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"/></head><body>\r\n"]
    for address, date, length, originated in calls.execute(
            "SELECT ZADDRESS, ZDATE, ZDURATION, ZORIGINATED FROM ZCALLRECORD "
            "ORDER BY ZDATE DESC"):
        address = address or ""
        party = shown.get(address)
        if party is None:
            name = names.get(digits(address))
            party = shown[address] = html.escape("%s (%s)" % (name, address) if name else address)
        when = (EPOCH + datetime.timedelta(seconds=date or 0)).astimezone()
        parts.append("<div class=\"statusGraphic\">\r\n</div>\r\n%s%s on %s<br/>\r\n%s"
                     "<hr size=1 noshade/>\r\n" % (
                         "Call made to " if originated else "Call received from ", party,
                         html.escape(when.strftime("%b %-d, %Y %H:%M")),
                         "duration : %s<br/>\r\n" % duration(length) if length
                         else "<strong>Missed Call</strong>\r\n"))
    parts.append("</BODY>\r\n</HTML>")
    target = os.path.join(folder, "Call Logs.html")
    temporary = target + ".plain.tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write("".join(parts))
        f.flush()
        os.fsync(f.fileno())
    os.rename(temporary, target)
    os.sync()


if __name__ == "__main__":
    main()
