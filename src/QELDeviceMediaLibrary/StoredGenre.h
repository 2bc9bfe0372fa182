// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A genre as a device database may keep it, written by a tag of the first
// ID3 versions: "(17)" names genre 17 of the ID3v1 list, "(17)Rock" adds the
// name the tagger gave, "((x" is a name that begins with "(". Everything
// shown or written takes the name.
namespace StoredGenre {

// "(17)" -> "Rock", "(0)Blues" -> "Blues", "(RX)" -> "Remix", "((x" -> "(x";
// a code outside the list or any other text is kept as it is.
QString name(const QString& stored);

} // namespace StoredGenre
