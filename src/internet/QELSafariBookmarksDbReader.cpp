// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELSafariBookmarksDbReader.h"

#include <algorithm>
#include <set>

#include <QFileInfo>
#include <QStringList>

#include "QELSQLiteDatabase.h"
#include "QELSQLiteHelper.h"
#include "QELSQLiteStatement.h"
#include "QELSQLiteStepBudget.h"
#include "ThreadCheck.h"

namespace {

// Deeper than any folder tree Safari makes; a deeper one is damaged.
constexpr int kMaxDepth = 64;

// Why the file cannot hold Safari's bookmarks as every system lays them out:
// the table or the columns read are missing. Empty when they are there.
QString schemaProblem(sqlite3* db)
{
    const QString table = QStringLiteral("bookmarks");
    // A view whose columns cannot be worked out is a file that cannot be
    // read, not one without the column.
    const QELSQLiteStepBudget::Read check;
    if (!QELSQLiteHelper::doesDatabaseContainTableOrView(db, table))
        return QStringLiteral("the file has no table \"bookmarks\"");
    QStringList missing;
    for (const char* column : {"id", "parent", "type", "title", "url", "hidden", "order_index"}) {
        if (!QELSQLiteHelper::doesDatabaseContainTableWithColumnNamed(db, table,
                                                                      QLatin1String(column)))
            missing << QLatin1String(column);
    }
    if (check.failed())
        return check.error();
    if (missing.isEmpty())
        return {};
    return QStringLiteral("the table \"bookmarks\" has no column %1")
        .arg(missing.join(QStringLiteral(", ")));
}

} // namespace

bool QELSafariBookmarksDbReader::loadSafariBookmarksFromDbPath(const QString& path)
{
    assertNotOnGuiThread();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        m_lastError = QStringLiteral("no file at %1").arg(path);
        return false;
    }
    m_bookmarksDbPath = path;
    m_loaded = true;
    QString error;
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(path, &error);
    if (!db.isOpen()) {
        m_lastError = error;
        return false;
    }
    return true;
}

std::optional<QList<QELSafariBookmarkItem>> QELSafariBookmarksDbReader::getBookmarksForParentId(
    int parentId)
{
    if (!m_loaded)
        return std::nullopt;
    // A folder already read answers from memory even when the copy it came
    // from has been removed since.
    const auto cached = m_bookmarksDictionary.find(parentId);
    if (cached != m_bookmarksDictionary.end())
        return cached->second;
    if (!QFileInfo(m_bookmarksDbPath).isFile())
        return std::nullopt;
    QList<QELSafariBookmarkItem> children = readFolder(parentId);
    std::stable_sort(children.begin(), children.end(),
                     [](const QELSafariBookmarkItem& a, const QELSafariBookmarkItem& b) {
                         return a.title() < b.title();
                     });
    m_bookmarksDictionary.emplace(parentId, children);
    return children;
}

QList<QELSafariBookmarkItem> QELSafariBookmarksDbReader::readFolder(int parentId)
{
    assertNotOnGuiThread();
    QList<QELSafariBookmarkItem> children;
    QString error;
    const QELSQLiteDatabase db = QELSQLiteDatabase::openCopyReadOnly(m_bookmarksDbPath, &error);
    if (!db.isOpen()) {
        m_lastError = error;
        return children;
    }
    // A file without the table or a column read is one that could not be
    // read, never a folder without bookmarks.
    if (const QString problem = schemaProblem(db.handle()); !problem.isEmpty()) {
        m_lastError = problem;
        return children;
    }
    QELSQLiteStatement statement(db.handle(),
                                 QStringLiteral("SELECT id, title, type, url, order_index FROM "
                                                "bookmarks WHERE parent=?1 AND hidden=0 ORDER BY "
                                                "order_index ASC"));
    if (!statement.isPrepared()) {
        m_lastError = statement.errorMessage();
        return children;
    }
    statement.bindInt64(1, parentId);
    const int id = statement.columnIndex(QStringLiteral("id"));
    const int title = statement.columnIndex(QStringLiteral("title"));
    const int type = statement.columnIndex(QStringLiteral("type"));
    const int url = statement.columnIndex(QStringLiteral("url"));
    const int orderIndex = statement.columnIndex(QStringLiteral("order_index"));
    const bool complete = statement.forEachRow([&](const QELSQLiteStatement& row) {
        QELSafariBookmarkItem item;
        item.setBookmarkId(int(row.int64(id)));
        item.setTitle(QELSQLiteHelper::stringValueForColumnFromStatment(title, row));
        item.setUrl(QELSQLiteHelper::stringValueForColumnFromStatment(url, row));
        item.setOrderIndex(int(row.int64(orderIndex)));
        item.setIsFolder(row.int64(type) == 1);
        children.append(item);
        return true;
    });
    if (!complete)
        m_lastError = statement.errorMessage();
    return children;
}

void QELSafariBookmarksDbReader::walkTree(
    const std::function<void(const QELSafariBookmarkItem&, const QELSafariBookmarkItem*, int)>&
        visit)
{
    // The top level counts as entered: a folder that claims id 0 lists it again.
    std::set<int> entered{0};
    std::function<void(int, const QELSafariBookmarkItem*, int)> walk =
        [&](int parentId, const QELSafariBookmarkItem* folder, int depth) {
            const std::optional<QList<QELSafariBookmarkItem>> children =
                getBookmarksForParentId(parentId);
            if (!children)
                return;
            for (const QELSafariBookmarkItem& child : *children) {
                visit(child, folder, depth);
                if (child.isFolder() && depth + 1 < kMaxDepth
                    && entered.insert(child.bookmarkId()).second)
                    walk(child.bookmarkId(), &child, depth + 1);
            }
        };
    walk(0, nullptr, 0);
}
