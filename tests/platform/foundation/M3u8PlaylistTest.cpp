// SPDX-License-Identifier: GPL-3.0-or-later
// Playlists as a player reads them back: every path line names its track.
#include <gtest/gtest.h>

#include <QStringList>

#include "M3u8Playlist.h"

namespace {

// The lines a player takes as tracks: every line that is not empty and does
// not start with '#' (a comment or a directive).
QStringList trackLines(const QByteArray& bytes)
{
    QStringList tracks;
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            tracks << line;
    }
    return tracks;
}

} // namespace

TEST(M3u8Playlist, EveryTrackIsReadBackAsAPathWhateverItsName)
{
    struct Case {
        const char* path;
        const char* readBack; // what the player opens, relative to the playlist
    };
    const std::vector<Case> cases = {
        {"Artist/Album/01 Song.mp3", "Artist/Album/01 Song.mp3"},
        {"../Music/Song.m4a", "../Music/Song.m4a"},
        // An artist or title that starts with '#' would make a comment line.
        {"#1 Dads/Album/Song.mp3", "./#1 Dads/Album/Song.mp3"},
        {"#EXTINF:3,Song.mp3", "./#EXTINF:3,Song.mp3"},
        {"Two\nLines.mp3", "Two Lines.mp3"},
    };
    M3u8Playlist playlist;
    QStringList expected;
    for (const Case& c : cases) {
        playlist.addTrack(QString::fromUtf8(c.path), 61, QStringLiteral("A"), QStringLiteral("T"));
        expected << QString::fromUtf8(c.readBack);
    }
    const QByteArray bytes = playlist.bytes();
    EXPECT_TRUE(bytes.startsWith("#EXTM3U\n"));
    EXPECT_EQ(trackLines(bytes), expected);
    EXPECT_EQ(QString::fromUtf8(bytes).count(QStringLiteral("#EXTINF:61,A - T\n")),
              qsizetype(cases.size()));
}
