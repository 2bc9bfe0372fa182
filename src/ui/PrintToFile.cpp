// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrintToFile.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QSettings>

#include "QELDeviceCategoryContentViewDelegate.h"
#include "SafePath.h"

namespace PrintToFile {

void prepare(QPrinter& printer, const QString& what)
{
    SafePath::NameRules rules;
    // The ".pdf" is appended after the name is made safe, so the name leaves room for it and the
    // whole stays within the rules' byte limit. If the limit is 255, the name part gets at most
    // 251 bytes.
    rules.maxBytes -= 4; // ".pdf"
    const QString name =
        SafePath::fileName(what, QStringLiteral("Print"), rules) + QStringLiteral(".pdf");
    // The dialog names its file after the document, without what follows the
    // last dot: the ".pdf" keeps dots of the name itself ("12.05.").
    printer.setDocName(name);
    // The remembered folder is used only while it still exists as a folder; otherwise the printer
    // keeps whatever output file name it already had.
    const QString folder = QSettings().value(QLatin1String(kFolderKey)).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        printer.setOutputFileName(QDir(folder).filePath(name));
}

void rememberChoice(const QPrinter& printer)
{
    QSettings settings;
    // A print on paper, or one with no file name, removes the key, so the next prepare() sets no
    // output file.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        settings.setValue(QLatin1String(kFolderKey),
                          QFileInfo(printer.outputFileName()).absolutePath());
    else
        settings.remove(QLatin1String(kFolderKey));
}

void ended(const QPrinter& printer, bool ok, const QString& failure,
           QELDeviceCategoryContentViewDelegate* panel)
{
    if (ok) {
        rememberChoice(printer);
        return;
    }
    // A failed print is never remembered; without a panel or a failure text nothing is shown.
    if (!panel || failure.isEmpty())
        return;
    // The file is named only for a print into a PDF file, with the platform's separators.
    const bool toFile =
        printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
    panel->OnInformationStatusEventBottomLine(
        failure, toFile ? QDir::toNativeSeparators(printer.outputFileName()) : QString());
}

} // namespace PrintToFile
