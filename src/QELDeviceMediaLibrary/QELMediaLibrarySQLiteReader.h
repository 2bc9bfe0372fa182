// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "QELMediaLibraryReader.h"

class QELMediaStore;
class QELSQLiteDatabase;
class QELSQLiteStatement;
struct Playlist;

// Reads the Library.itdb set (Library.itdb, Locations.itdb and, when present,
// Dynamic.itdb) of the devices between the binary iTunesDB and
// MediaLibrary.sqlitedb into the media store. After a successful read the local
// copy of Library.itdb is removed, so a later reader choice in the same folder
// no longer finds it.
class QELMediaLibrarySQLiteReader : public QELMediaLibraryReader {
public:
    bool readMediaLibrary() override;
    QString readerName() const override { return QStringLiteral("QELMediaLibrarySQLiteReader"); }

protected:
    using QELMediaLibraryReader::QELMediaLibraryReader;
    friend class QELMediaLibraryReader;

private:
    // The steps of a read; each false when it failed and said why.
    bool readLocationKinds(const QELSQLiteDatabase& library);
    bool readTracks(const QELSQLiteDatabase& library, const QELSQLiteDatabase& locations,
                    const QELSQLiteDatabase& dynamic);
    bool readPlaylists(const QELSQLiteDatabase& library, QELMediaStore& store);
    // False when the member rows ended in an error.
    bool readPlaylistMembers(QELSQLiteStatement& members, Playlist& playlist, QELMediaStore& store);
    // Reports the table whose rows ended in an error; answers false.
    bool failRead(const char* what, const QELSQLiteStatement& statement);
};
