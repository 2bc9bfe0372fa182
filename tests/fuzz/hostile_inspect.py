#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs orvane-inspect over damaged and hostile copies of the demo device's
databases and prints one line per file and reader: seconds, peak memory,
exit code and the tool's last word on standard error.

    hostile_inspect.py INSPECT DEMO_DEVICE_FOLDER WORK_FOLDER [TIMEOUT]

DEMO_DEVICE_FOLDER is written by orvane-demo-device. Each database is copied
alone into a folder of its own, damaged one way, and read by the subcommand
that reads it:
  empty      the file cut to nothing
  cut        the file cut to half its length
  random     64 KiB of random bytes in its place
  pages      the main table's pages made to point back at one another (a
             billion rows to anything that walks them)
  endless    a view of endless rows where the main table belongs
  huge       a view whose texts are printf('%.*c', 400000000, 'x')
  extension  a view that calls load_extension()
"""
import os
import random
import re
import shutil
import sqlite3
import struct
import subprocess
import sys
import time

# subcommand, file inside the demo device, main table (and the table of its
# texts when that is another)
READERS = [
    ("media", "afc/iTunes_Control/iTunes/MediaLibrary.sqlitedb", "item", "item_extra"),
    ("photos", "afc/PhotoData/Photos.sqlite", "ZGENERICALBUM"),
    ("contacts", "backup/HomeDomain/Library/AddressBook/AddressBook.sqlitedb", "ABPerson"),
    ("calendars", "backup/HomeDomain/Library/Calendar/Calendar.sqlitedb", "CalendarItem"),
    ("messages", "backup/HomeDomain/Library/SMS/sms.db", "message"),
    ("messages", "backup/AppDomain-net.whatsapp.WhatsApp/Documents/ChatStorage.sqlite",
     "ZWAMESSAGE"),
    ("calls", "backup/WirelessDomain/Library/CallHistory/call_history.db", "call"),
    ("voicemail", "backup/HomeDomain/Library/Voicemail/voicemail.db", "voicemail"),
    ("notes", "backup/AppDomainGroup-group.com.apple.notes/NoteStore.sqlite",
     "ZICCLOUDSYNCINGOBJECT"),
    ("safari", "backup/HomeDomain/Library/Safari/Bookmarks.db", "bookmarks"),
    ("safari", "backup/AppDomain-com.apple.mobilesafari/Library/Safari/History.db",
     "history_items"),
]


def columns(con, table):
    return [row[1] for row in con.execute('PRAGMA table_info("%s")' % table)]


def replace_with_view(path, table, select_columns, where, before=""):
    con = sqlite3.connect(path)
    names = columns(con, table)
    kept = table + "_kept"
    has_rowid = any(n.lower() == "rowid" for n in names)
    rowid = "" if has_rowid else "kept.rowid AS ROWID, "
    selected = ", ".join(select_columns(n) for n in names) if select_columns else "kept.*"
    con.executescript('ALTER TABLE "%s" RENAME TO "%s"; CREATE VIEW "%s" AS SELECT %s%s FROM %s'
                      '"%s" kept WHERE %s;' % (table, kept, table, rowid, selected, before, kept,
                                              where))
    con.close()


def quoted(name):
    return '"%s"' % name.replace('"', '""')


def interior_page(page_size, first, fanout, child):
    page = bytearray(page_size)
    header = 100 if first else 0
    content = page_size - fanout * 5
    page[header] = 0x05
    struct.pack_into(">H", page, header + 3, fanout)
    struct.pack_into(">H", page, header + 5, content)
    struct.pack_into(">I", page, header + 8, child)
    for i in range(fanout):
        cell = content + i * 5
        struct.pack_into(">H", page, header + 12 + 2 * i, cell)
        struct.pack_into(">I", page, cell, child)
        page[cell + 4] = (i + 1) & 0x7F
    return bytes(page)


def repeat_rows(path, table, fanout=500):
    con = sqlite3.connect(path)
    # Rows of a page each, so that even a table of a few rows has leaves to
    # make into rungs.
    con.execute('ALTER TABLE "%s" ADD COLUMN hostile_pad BLOB' % table)
    con.execute('UPDATE "%s" SET hostile_pad = randomblob(3000)' % table)
    con.commit()
    page_size = con.execute("PRAGMA page_size").fetchone()[0]
    root = con.execute("SELECT rootpage FROM sqlite_master WHERE type='table' AND name=?",
                       (table,)).fetchone()[0]
    leaves = [r[0] for r in con.execute(
        "SELECT pageno FROM dbstat WHERE name=? AND pagetype='leaf' ORDER BY pageno", (table,))]
    con.close()
    levels = min(4, len(leaves))
    if root in leaves or levels < 2:
        return False
    rungs = [root] + leaves[1:levels]
    with open(path, "r+b") as f:
        for i, rung in enumerate(rungs):
            child = rungs[i + 1] if i + 1 < len(rungs) else leaves[0]
            page = interior_page(page_size, rung == 1, fanout, child)
            f.seek((rung - 1) * page_size)
            if rung == 1:
                page = f.read(100) + page[100:]
                f.seek(0)
            f.write(page)
    return True


def damage(kind, path, table):
    if kind == "empty":
        open(path, "wb").close()
    elif kind == "cut":
        os.truncate(path, os.path.getsize(path) // 2)
    elif kind == "random":
        with open(path, "wb") as f:
            f.write(random.Random(7).randbytes(65536))
    elif kind == "pages":
        return repeat_rows(path, table)
    elif kind == "endless":
        replace_with_view(path, table, None, "1",
                          "(WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) "
                          "SELECT x FROM r) CROSS JOIN ")
    elif kind == "huge":
        replace_with_view(path, table, lambda n: "CASE WHEN typeof(kept.%s) = 'text' THEN "
                          "printf('%%.*c', 400000000, 'x') ELSE kept.%s END AS %s"
                          % (quoted(n), quoted(n), quoted(n)), "1")
    elif kind == "extension":
        replace_with_view(path, table, None, "load_extension('/nonexistent/extension') IS NULL")
    return True


def last_word(stderr, folder):
    stderr = stderr.replace(folder, "DIR")
    lines = [l for l in stderr.splitlines() if l.strip() and not l.startswith("\t")
             and "Command being timed" not in l]
    words = [l for l in lines if l.startswith("orvane-inspect:")]
    return (words[-1] if words else (lines[-1] if lines else ""))[:240]


def run(inspect, subcommand, folder, timeout):
    start = time.monotonic()
    try:
        done = subprocess.run(["/usr/bin/time", "-v", inspect, subcommand, folder],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        return time.monotonic() - start, -1, "killed", "ran past %d s" % timeout, 0
    seconds = time.monotonic() - start
    stderr = done.stderr.decode("utf-8", "replace")
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", stderr)
    status = re.search(r"Exit status: (\d+)", stderr)
    timed = stderr.find("\tCommand being timed")
    word = last_word(stderr[:timed] if timed >= 0 else stderr, folder)
    return (seconds, int(peak.group(1)) // 1024 if peak else -1,
            status.group(1) if status else str(done.returncode), word, len(done.stdout))


def main():
    inspect, demo, work = sys.argv[1:4]
    timeout = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    kinds = ["empty", "cut", "random", "pages", "endless", "huge", "extension"]
    print("%-10s %-28s %-10s %8s %8s %5s %9s  %s" % ("reader", "file", "damage", "seconds",
                                                     "peak MB", "exit", "out bytes", "message"))
    for subcommand, relative, table, *texts in READERS:
        name = os.path.basename(relative)
        for kind in kinds:
            folder = os.path.join(work, "%s-%s-%s" % (subcommand, name, kind))
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            source = os.path.join(demo, relative)
            target = os.path.join(folder, name)
            shutil.copy(source, target)
            for companion in ("-wal", "-shm"):
                if os.path.exists(source + companion) and kind not in ("empty", "cut", "random"):
                    shutil.copy(source + companion, target + companion)
            if kind in ("pages", "endless", "huge", "extension"):
                # Merged first, so the damage is to the file the reader reads.
                con = sqlite3.connect(target)
                con.execute("PRAGMA journal_mode=DELETE")
                con.close()
            try:
                made = damage(kind, target, texts[0] if texts and kind == "huge" else table)
            except sqlite3.Error as error:
                made = False
                print("# %s %s %s: %s" % (subcommand, name, kind, error))
            if not made:
                print("%-10s %-28s %-10s  (this damage cannot be made here)" % (subcommand, name,
                                                                                kind))
                continue
            seconds, peak, status, word, out = run(inspect, subcommand, folder, timeout)
            print("%-10s %-28s %-10s %8.2f %8d %5s %9d  %s" % (subcommand, name, kind, seconds,
                                                               peak, status, out, word),
                  flush=True)


if __name__ == "__main__":
    main()
