// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadProblemText.h"

#include <initializer_list>

#include "LocalizedStrings.h"

namespace {

bool mentions(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QString ReadProblemText::cause(const QString& subject, const QString& detail)
{
    // SQLite's words for a file that is not a whole database, the readers'
    // own for a read cut short by a damaged page or a file that is no
    // database at all, and SQLite's refusal of a function that a file's view
    // calls and no device file needs (load_extension()).
    if (mentions(detail,
                 {"malformed", "not a database", "not an SQLite database", "damaged", "corrupt",
                  "SQLITE_CORRUPT", "SQLITE_NOTADB", "is encrypted", "the file is empty",
                  "unsafe use of"}))
        return L("READPROBLEMDAMAGED").arg(subject);
    if (mentions(detail, {"holds no", "no such file", "does not exist", "not found"})
        || (detail.startsWith(QLatin1String("no ")) && mentions(detail, {" at "})))
        return L("READPROBLEMMISSING").arg(subject);
    if (mentions(detail, {"took too long", "timed out", "time budget", "interrupted"}))
        return L("READPROBLEMTOOLONG").arg(subject);
    const QString said = detail.trimmed();
    if (said.isEmpty())
        return L("READPROBLEMUNKNOWN").arg(subject);
    return L("READPROBLEMOTHER").arg(subject, said);
}
