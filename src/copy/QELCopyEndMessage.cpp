// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELCopyEndMessage.h"

#include <algorithm>
#include <mutex>

#include <QDir>
#include <QHash>
#include <QStringList>
#include <QTranslator>

#include "LocalizedStrings.h"
#include "QELCopyOutcome.h"

namespace {

// The English singular and plural of the counted texts. A translation loaded
// later is asked first; without one these stand in, so English reads "1 item"
// and "2 items" instead of "1 item(s)".
class EnglishPluralForms : public QTranslator {
public:
    // Answers only texts of the QELCopyEndMessage context that carry a count (Qt passes n as -1
    // when a tr() call gives none). An empty answer lets Qt ask the next translator and finally
    // use the source text, whose %n it still fills, so a text not in the table, such as "Copy
    // cancelled: %1 of %n copied", reads as written.
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        (void)disambiguation;
        if (n < 0 || qstrcmp(context, "QELCopyEndMessage") != 0)
            return {};
        const auto found = forms().constFind(QByteArray(sourceText));
        if (found == forms().constEnd())
            return {};
        // Only exactly one takes the singular: n = 1 gives "1 of 1 item copied", while n = 0 or n
        // = 3 take "items", as in "2 of 3 items copied" once arg() fills %1.
        return n == 1 ? found->first : found->second;
    }
    // A QTranslator with no file loaded reports itself empty; this one keeps its texts in code, so
    // it reports that it has content.
    bool isEmpty() const override { return false; }

private:
    // Built once, on first use. The keys must match the source texts of the tr() calls below
    // character for character; a key that drifts from its call leaves English with the "item(s)"
    // form.
    static const QHash<QByteArray, std::pair<QString, QString>>& forms()
    {
        static const QHash<QByteArray, std::pair<QString, QString>> table = {
            {"%1 of %n item(s) copied",
             {QStringLiteral("%1 of %n item copied"), QStringLiteral("%1 of %n items copied")}},
            {"The disk is full: %1 of %n item(s) copied",
             {QStringLiteral("The disk is full: %1 of %n item copied"),
              QStringLiteral("The disk is full: %1 of %n items copied")}},
            {"%n item(s) could not be copied: %1",
             {QStringLiteral("%n item could not be copied: %1"),
              QStringLiteral("%n items could not be copied: %1")}},
            {"%n item(s) not copied: %1",
             {QStringLiteral("%n item was not copied: %1"),
              QStringLiteral("%n items were not copied: %1")}},
            {"%n item(s) moved or removed from the folder during the copy",
             {QStringLiteral("%n item was moved or removed from the folder during the copy"),
              QStringLiteral("%n items were moved or removed from the folder during the copy")}},
        };
        return table;
    }
};

// Called first by title() and detail(). Before the application object exists it returns without
// touching the once flag, so a later call can still install the forms; after that, each call does
// nothing.
void installEnglishForms()
{
    static std::once_flag once;
    if (!QCoreApplication::instance())
        return;
    std::call_once(once, [] {
        // Owned by the application from now on; lives as long as the program.
        auto* forms = new EnglishPluralForms;
        // The application deletes it at its own end; Qt asks translators installed later before
        // this one, so a real translation overrides these forms.
        forms->setParent(QCoreApplication::instance());
        QCoreApplication::installTranslator(forms);
    });
}

} // namespace

// Gives a lower-case clause that detail() places after a colon. The four failures of writing on
// the computer name the folder when one is given; the device failures name the device through
// CopyFailures::deviceKind().
QString QELCopyEndMessage::reasonText(CopyFailure failure, const QString& folder)
{
    // "C:/Photos" becomes "C:\Photos" on Windows and is left as it is elsewhere.
    const QString named = QDir::toNativeSeparators(folder);
    switch (failure) {
    case CopyFailure::ReadOnlyFolder:
        return named.isEmpty() ? tr("the folder is read-only")
                               : tr("the folder %1 is read-only").arg(named);
    case CopyFailure::MissingFolder:
        return named.isEmpty() ? tr("the folder does not exist")
                               : tr("the folder %1 does not exist").arg(named);
    case CopyFailure::NotAFolder:
        return named.isEmpty() ? tr("a file is where the folder should be")
                               : tr("%1 is a file, not a folder").arg(named);
    case CopyFailure::DiskFull:
        return named.isEmpty() ? tr("the disk is full")
                               : tr("the disk holding %1 is full").arg(named);
    case CopyFailure::MovedAway:
        return tr("it was moved or removed from the folder during the copy");
    case CopyFailure::MissingOnDevice:
        return tr("the file is missing on the device");
    case CopyFailure::DeviceReadFailed:
        return tr("the read from the device failed");
    case CopyFailure::UnreadableEntry:
        return tr("a file or folder could not be read");
    case CopyFailure::UnsupportedName:
        return tr("the name is not UTF-8, which the device cannot hold");
    case CopyFailure::DeviceFull:
        return tr("the %1 is full").arg(CopyFailures::deviceKind());
    case CopyFailure::DeviceRefusedFolder:
        return tr("the %1 does not let files be written into the folder")
            .arg(CopyFailures::deviceKind());
    case CopyFailure::NameIsFolder:
        return tr("a folder of the same name is there");
    case CopyFailure::DeviceDisconnected:
        return tr("the %1 was disconnected").arg(CopyFailures::deviceKind());
    case CopyFailure::DeviceDisconnectedPartialLeft:
        return tr("the %1 was disconnected; the partial file left on it will be removed when it "
                  "is connected again")
            .arg(CopyFailures::deviceKind());
    case CopyFailure::DamagedOnDevice:
        return tr("its data on the device is damaged");
    // These carry no reason of their own and take the general text after the switch.
    case CopyFailure::None:
    case CopyFailure::Failed:
    case CopyFailure::Cancelled:
        break;
    }
    return tr("a read or a write failed");
}

// The checks run in order: a complete run takes the category's own text; a run given nothing and
// neither cancelled nor stopped had nothing to copy; a cancel wins over a full disk. Example:
// itemCount 10, copied 4, stopped with DiskFull gives "The disk is full: 4 of 10 items copied".
QString QELCopyEndMessage::title(const QELCopyOutcome& outcome, const QString& allCopied)
{
    installEnglishForms();
    if (outcome.complete())
        return allCopied;
    if (outcome.itemCount == 0 && !outcome.cancelled && !outcome.stopped)
        return tr("There was nothing to copy.");
    const int count = int(outcome.itemCount);
    const QString copied = QString::number(outcome.copied);
    if (outcome.cancelled)
        return tr("Copy cancelled: %1 of %n copied", nullptr, count).arg(copied);
    if (outcome.stopped && outcome.firstFailure == CopyFailure::DiskFull)
        return tr("The disk is full: %1 of %n item(s) copied", nullptr, count).arg(copied);
    return tr("%1 of %n item(s) copied", nullptr, count).arg(copied);
}

// finishedRightly() already excludes a cancel, so a cancelled run that copied nothing reads as
// cancelled; a run given no items and not cancelled ends at NOTHINGCOPIED.
QString QELCopyEndMessage::heading(const QELCopyOutcome& outcome)
{
    if (outcome.finishedRightly())
        return L("COPYCOMPLETE");
    if (outcome.cancelled)
        return L("COPYCANCELLED");
    if (!somethingCopied(outcome))
        return L("NOTHINGCOPIED");
    return L("COPYNOTCOMPLETE");
}

// Example: 5 items, none copied, 5 failed gives NOTHINGCOPIED where title() would say "0 of 5
// items copied"; a run given no items and not stopped keeps "There was nothing to copy."
QString QELCopyEndMessage::topLine(const QELCopyOutcome& outcome, const QString& allCopied)
{
    // A run stopped before it knew its items (the device left while its
    // folders were listed) copied nothing either.
    if (!somethingCopied(outcome) && (outcome.itemCount > 0 || outcome.stopped)
        && !outcome.finishedRightly() && !outcome.cancelled)
        return L("NOTHINGCOPIED");
    return title(outcome, allCopied);
}

bool QELCopyEndMessage::somethingCopied(const QELCopyOutcome& outcome)
{
    return outcome.copied > 0;
}

// Clauses come in a fixed order and are joined with "; "; an empty result means nothing to add. A
// stopped run with itemCount 10, copied 3, passedOver 1, skippedItems 0, failed 1 gives 10 -
// min(10, 4) = 6 and max(1, 6) = 6; the min() keeps the subtraction from wrapping below zero.
QString QELCopyEndMessage::detail(const QELCopyOutcome& outcome)
{
    installEnglishForms();
    QStringList parts;
    // A run that stopped by itself did not copy what it never reached either.
    const quint32 notCopied = outcome.stopped
        ? std::max(outcome.failed,
                   outcome.itemCount
                       - std::min(outcome.itemCount,
                                  outcome.copied + outcome.passedOver + outcome.skippedItems))
        : outcome.failed;
    // Every item not copied is told with the reason of the first failure alone.
    if (notCopied > 0)
        parts << tr("%n item(s) could not be copied: %1", nullptr, int(notCopied))
                     .arg(reasonText(outcome.firstFailure, outcome.folder));
    if (outcome.goneItems > 0)
        parts << tr("%n item(s) moved or removed from the folder during the copy", nullptr,
                    int(outcome.goneItems));
    if (outcome.passedOver > 0)
        parts << tr("%n item(s) not copied: %1", nullptr, int(outcome.passedOver))
                     .arg(outcome.passedOverReason);
    for (const auto& [key, count] : outcome.skipped)
        parts << LocalizedStrings::count(key, count);
    // Named one by one up to a few, then counted.
    constexpr qsizetype kNamed = 5;
    // With 8 missing parts, 5 are named and the rest told as 3 more.
    parts << outcome.missingParts.mid(0, kNamed);
    if (outcome.missingParts.size() > kNamed)
        parts << tr("parts of %n more item(s) are missing on the device", nullptr,
                    int(outcome.missingParts.size() - kNamed));
    // A run that stopped with no item left to count still says why.
    if (parts.isEmpty() && outcome.stopped && outcome.firstFailure != CopyFailure::None) {
        // Example: a run stopped while listing, with itemCount 0 and DiskFull, has no other clause
        // and ends with "The disk is full", its first letter raised since it stands alone.
        QString reason = reasonText(outcome.firstFailure, outcome.folder);
        if (!reason.isEmpty())
            reason[0] = reason[0].toUpper();
        parts << reason;
    }
    return parts.join(QStringLiteral("; "));
}
