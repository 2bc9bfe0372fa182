// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// An extended M3U playlist in UTF-8 (".m3u8"), the playlist file the music
// players of the Linux desktop open: "#EXTM3U", then for each track an
// "#EXTINF:<seconds>,<Artist - Title>" line and its path, relative to the
// playlist's folder so that the folder can move as a whole.
class M3u8Playlist {
public:
    // `seconds` below 0 is an unknown length (written -1). Line breaks in the
    // title or the path would start a line of their own: they become spaces; a
    // path starting with '#' is written "./#...", not as a comment.
    void addTrack(const QString& relativePath, qint64 seconds, const QString& artist,
                  const QString& title);
    bool isEmpty() const { return m_tracks == 0; }
    QByteArray bytes() const;

private:
    QByteArray m_text;
    int m_tracks = 0;
};
