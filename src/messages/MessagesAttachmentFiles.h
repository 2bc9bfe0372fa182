// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>

#include <QDateTime>
#include <QString>
#include <QStringList>

class BackupFileSource;

// The attachment files of a conversation page, shared by both formatters:
// where a device file's copy is put beside a page, under which name, and how
// the page refers to it. Blocking (file copies): the generator's thread.
namespace MessagesAttachmentFiles {

enum class Placing { Move, Copy };

// A device's file name made safe for a local one ("attachment" when nothing
// of it is usable).
QString safeName(const QString& deviceName);

// Puts `localFile` into `folder` as `name` (already safe). When a different
// file has that name, the next free "name (n)" is taken; a file of the same
// content under one of those names is reused instead of written again. A
// moved file that was not needed (an identical one was there) is removed.
// The file put there is the user's as any new file is (the mode the umask
// gives, not the private one of the backup's copy) and carries `modified`
// (the message's time) when that is valid. Answers the name used, empty when
// nothing could be put there.
QString place(const QString& localFile, const QString& folder, const QString& name, Placing placing,
              const QDateTime& modified = QDateTime());

// While one lives, the files place() makes anew on this thread are noted
// (not the ones it finds there already): a page that is not written takes
// its attachments away with it.
class PlacedFiles {
public:
    PlacedFiles();
    ~PlacedFiles();
    PlacedFiles(const PlacedFiles&) = delete;
    PlacedFiles& operator=(const PlacedFiles&) = delete;
    QStringList paths() const { return m_paths; }
    // Removes every file noted, and the folder they went into when that is
    // left empty.
    void removeAll();
    // Notes a file made anew in the innermost one of this thread, if any.
    static void noteMade(const QString& path);

private:
    PlacedFiles* m_outer = nullptr;
    QStringList m_paths;
};

// Whether `name` ends in one of `extensions` (without dots), whatever the
// case: "IMG_2041.JPG" is a ".jpg" file.
bool hasExtension(const QString& name, std::initializer_list<const char*> extensions);

// Whether the two files hold the same bytes.
bool sameContent(const QString& a, const QString& b);

// A local file as an attribute value (src, href): its file address,
// percent-encoded, HTML-escaped.
QString fileUrlAttribute(const QString& path);
// A file beside the page, by name, as an attribute value: percent-encoded,
// HTML-escaped.
QString relativeUrlAttribute(const QString& name);

// Device text as page text: escaped, each line break a "<br/>".
QString htmlTextWithLineBreaks(const QString& text);

// The file's extension after the last ".", as it stands; empty for none.
QString extensionOf(const QString& name);

// A local copy of a device file that the source holds at `relativePath` in
// `domain`; null when there is no source or it holds no such file.
QString lookUp(BackupFileSource* source, const QString& relativePath, const QString& domain);

} // namespace MessagesAttachmentFiles
