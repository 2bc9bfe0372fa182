// SPDX-License-Identifier: GPL-3.0-or-later
#include "M3u8Playlist.h"

namespace {

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

void M3u8Playlist::addTrack(const QString& relativePath, qint64 seconds, const QString& artist,
                            const QString& title)
{
    const QString shown = artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
    // A line that starts with '#' is a comment to every player: a folder or
    // file named so ("#1 Hits") is written as "./#1 Hits/...".
    QString path = oneLine(relativePath);
    if (path.startsWith(QLatin1Char('#')))
        path.prepend(QStringLiteral("./"));
    m_text += "#EXTINF:" + QByteArray::number(seconds < 0 ? -1 : seconds) + ','
        + oneLine(shown).toUtf8() + '\n' + path.toUtf8() + '\n';
    ++m_tracks;
}

QByteArray M3u8Playlist::bytes() const { return "#EXTM3U\n" + m_text; }
