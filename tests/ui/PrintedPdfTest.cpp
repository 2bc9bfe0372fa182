// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF file of a print into a file, without the engine: what the engine
// leaves in the temporary decides whether the chosen file is replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "PrintedPdf.h"
#include "QtPrinters.h"

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool put(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whatever the engine did, the folder ends with the chosen file alone: the
// new PDF when it is whole (the older file's mode kept, a new file the
// umask's), else the older file as it was; the temporary never stays.
TEST(PrintedPdf, TheChosenFileIsReplacedOnlyByAWholePdf)
{
    const QByteArray whole = "%PDF-1.7\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n";
    const QByteArray older = "the user's own older file";
    struct Case {
        const char* name;
        bool olderThere;
        bool engineOk;
        QByteArray written; // what the engine left in the temporary
        CopyFailure failure;
    };
    const QList<Case> cases = {
        {"a new file", false, true, whole, CopyFailure::None},
        {"over a private file", true, true, whole, CopyFailure::None},
        {"the engine failed", true, false, whole.left(20), CopyFailure::Failed},
        {"the engine said yes to a cut file", true, true, whole.left(30), CopyFailure::Failed},
        {"the engine said yes to nothing", false, true, QByteArray(), CopyFailure::Failed},
        {"no PDF header", true, true, "<html>" + whole.mid(8), CopyFailure::Failed},
    };
    const mode_t umaskBefore = ::umask(027);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("Calls.pdf"));
        if (c.olderThere) {
            ASSERT_TRUE(put(target, older, 0600));
        }
        const PrintedPdf::Begun begun = PrintedPdf::begin(target);
        ASSERT_FALSE(begun.temporary.isEmpty());
        EXPECT_EQ(begun.failure, CopyFailure::None);
        EXPECT_EQ(QFileInfo(begun.temporary).absolutePath(), dir.path());
        ASSERT_TRUE(put(begun.temporary, c.written, 0600));
        EXPECT_EQ(PrintedPdf::finish(begun, target, c.engineOk), c.failure);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  c.olderThere || c.failure == CopyFailure::None ? QStringList{"Calls.pdf"}
                                                                 : QStringList{});
        if (c.failure == CopyFailure::None) {
            EXPECT_EQ(contents(target), c.written);
            EXPECT_EQ(modeOf(target), c.olderThere ? mode_t(0600) : mode_t(0640));
        } else if (c.olderThere) {
            EXPECT_EQ(contents(target), older);
            EXPECT_EQ(modeOf(target), mode_t(0600));
        }
    }
    ::umask(umaskBefore);
}

// A folder that cannot take the file is told before the engine writes.
TEST(PrintedPdf, AFolderThatCannotBeUsedIsToldAtTheStart)
{
    QTemporaryDir dir;
    const PrintedPdf::Begun missing =
        PrintedPdf::begin(dir.filePath(QStringLiteral("gone/Calls.pdf")));
    EXPECT_TRUE(missing.temporary.isEmpty());
    EXPECT_EQ(missing.failure, CopyFailure::MissingFolder);
    EXPECT_EQ(PrintedPdf::finish(missing, dir.filePath(QStringLiteral("gone/Calls.pdf")), true),
              CopyFailure::MissingFolder);

    // A folder in the chosen file's place is never replaced.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Calls.pdf")));
    const PrintedPdf::Begun folder = PrintedPdf::begin(dir.filePath(QStringLiteral("Calls.pdf")));
    EXPECT_TRUE(folder.temporary.isEmpty());
    EXPECT_EQ(folder.failure, CopyFailure::Failed);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

} // namespace
