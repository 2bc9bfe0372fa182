// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

// Damages a finished SQLite fixture the way a failed copy or a bad disk
// would, so that a reader meets the error while stepping through rows rather
// than when it opens the file. QtCore and SQLite only.
namespace SQLiteDamage {

// The pages (numbered from 1) that hold the rows of `table`, in file order.
QList<int> leafPagesOf(const QString& path, const QString& table);
// Fills one whole page with garbage.
bool overwritePage(const QString& path, int page);
// Overwrites the leaf page in the middle of `table`'s rows: the rows before
// it read, then stepping fails. False when the table has fewer than three
// leaf pages (the fixture is too small to show a partial read).
bool damageMiddleOf(const QString& path, const QString& table);
// Makes `table`'s pages point back at one another as a damaged file's may:
// its root and `levels - 1` of its leaf pages become interior pages whose
// `fanout` children are each the next of them, and the last points at the
// table's first leaf. A scan then meets that leaf's rows fanout^levels times
// and never a page SQLite sees as damaged. False when the table has no
// interior root or fewer than `levels` leaf pages, or `levels` is more than
// SQLite descends (18).
bool repeatRows(const QString& path, const QString& table, int levels, int fanout);
// Adds a table `table` whose pages form such a lattice (`levels` interior
// pages of `fanout` cells, each cell leading to the next page): count(*) of
// it walks fanout^levels leaves inside one instruction of SQLite, where no
// progress handler runs, while the file stays a few kilobytes larger.
bool addLatticeTable(const QString& path, const QString& table, int levels, int fanout);
// Makes the schema table itself (page 1) such a lattice over leaves of rows
// that are all NULL: SQLite reads the schema as the first statement is
// prepared, takes each row for a damaged entry and goes on to the next, for
// (fanout^levels times a few hundred) rows.
bool latticeSchema(const QString& path, int levels, int fanout);
// Cuts the file to its first `bytes` bytes.
bool truncateTo(const QString& path, qint64 bytes);

// Hostile schemas: a view where the reader expects `table`, the table itself
// kept under another name. The view answers the table's rows (with its
// ROWID) once it has counted to `steps`, which each statement over it does
// anew: a few million steps take a fraction of a second, 10^12 never end
// within a test. SQLite may skip the count over a table without rows, so
// the table should have some. False when there is no such table.
bool slowDown(const QString& path, const QString& table, qint64 steps);
// A view whose rows never end: the table's rows again and again.
bool makeEndless(const QString& path, const QString& table);
// A view in `table`'s place that calls a function a device file may not run
// (load_extension): every statement over it fails as it is prepared.
bool callUnsafeFunction(const QString& path, const QString& table);
// A view in `table`'s place whose texts are computed with printf(), which a
// device file's statements refuse (it answers NULL, not an error, for a text
// past SQLite's limit): every statement over it fails as it is prepared.
bool computeTextsWithPrintf(const QString& path, const QString& table);
// A view in `table`'s place whose every text is `expression` ("%1" the
// stored text), its other values kept: a file that computes its texts with
// whatever the expression calls.
bool computeTextsWith(const QString& path, const QString& table, const QString& expression);
// The tables of a database file (no views, no SQLite tables), by name.
QStringList tablesOf(const QString& path);
// A view in `table`'s place whose texts are each `bytes` bytes long, built as
// they are read: a file of a few kilobytes that answers gigabytes.
bool inflateTexts(const QString& path, const QString& table, qint64 bytes);
// A view in `table`'s place whose every text or NULL value is a text of
// `bytes` bytes, with `extraColumns` more columns of such texts, built as
// they are read: a file of kilobytes whose every row is gigabytes when all
// its columns are read. False when there is no such table.
bool inflateEveryColumn(const QString& path, const QString& table, int extraColumns, qint64 bytes);
// A view in `table`'s place with the table's own values, and `extraColumns`
// more columns of texts of `bytes` bytes: what a reader uses reads as it
// did, and a reader that selects every column builds gigabytes a row.
bool addHugeColumns(const QString& path, const QString& table, int extraColumns, qint64 bytes);
// Every table, index, view and column name of the file in upper case, its
// rows untouched: SQLite takes names without regard to case, so the file is
// as valid as before. False when it could not be rewritten or does not check
// whole afterwards.
bool upperCaseNames(const QString& path);
// How long counting to `steps` takes on the step budgets' clock (the
// quickest of a few runs; under the tests' clock of instructions, the same
// on every machine): a read budget that one slowed-down statement fits and
// two do not.
std::chrono::milliseconds timeToCount(qint64 steps);
// Runs `run` with a budget of `share` times timeToCount(steps), measured just
// before it, and answers whether it ended as the test expects. On the real
// clock a loaded machine's pace changes from one moment to the next, so a
// run measured at one pace and made at another proves nothing: it is
// measured and made again (three runs at most). A reader that does not keep
// to its budget fails every run alike.
bool atSteadyPace(qint64 steps, double share,
                  const std::function<bool(std::chrono::milliseconds budget)>& run);

// Runs `sql` (schema changes: a column renamed, a table dropped) on the file,
// as another system version or a hand-edited file lays its tables out; its
// rows stay. False with nothing changed when SQLite refuses it.
bool reshape(const QString& path, const QString& sql);

} // namespace SQLiteDamage
