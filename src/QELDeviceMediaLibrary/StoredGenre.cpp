// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoredGenre.h"

#include <taglib/id3v1genres.h>

namespace {

// The ID3v1 list's name of a code; empty for one outside it.
QString listed(int code)
{
    const TagLib::String name = TagLib::ID3v1::genre(code);
    return QString::fromStdWString(name.toWString());
}

} // namespace

QString StoredGenre::name(const QString& stored)
{
    if (!stored.startsWith(QLatin1Char('(')))
        return stored;
    if (stored.startsWith(QLatin1String("((")))
        return stored.mid(1);
    // One or more leading codes, "(17)(18)", then perhaps the tagger's name.
    QString first;
    qsizetype at = 0;
    while (at < stored.size() && stored.at(at) == QLatin1Char('(')) {
        const qsizetype close = stored.indexOf(QLatin1Char(')'), at + 1);
        if (close < 0)
            return stored;
        const QString code = stored.mid(at + 1, close - at - 1);
        QString named;
        bool number = false;
        const int value = code.size() <= 3 ? code.toInt(&number) : -1;
        if (number && value >= 0)
            named = listed(value);
        else if (code == QLatin1String("RX"))
            named = QStringLiteral("Remix");
        else if (code == QLatin1String("CR"))
            named = QStringLiteral("Cover");
        else
            return stored; // not a code: a name in brackets
        if (named.isEmpty())
            return stored; // a code the list does not have: kept as it came
        if (first.isEmpty())
            first = named;
        at = close + 1;
    }
    const QString refinement = stored.mid(at).trimmed();
    return refinement.isEmpty() ? first : refinement;
}
