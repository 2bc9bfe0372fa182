// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sqlite3.h>

#include <QFile>
#include <QString>

// Runs `sql` (one or more statements) on a database a fixture builder wrote:
// a table or column renamed or dropped, as a later system or another program
// may have left the file, for the tests of what a reader says of it.
inline bool reshapeDatabase(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    bool done =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        == SQLITE_OK;
    done =
        done && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}
