// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupFileSource.h"

#include <algorithm>

#include "Log.h"

// Each call takes the lock afresh; refusals() is refusalsSince(0): every kept text, then one
// summary line when more were counted than kept.
QStringList BackupFileSource::refusals() const { return refusalsSince(0); }

// The count includes the refusals past the kept list, so a caller that later passes it to
// refusalsSince gets only what was noted after it.
qsizetype BackupFileSource::refusalCount() const
{
    std::lock_guard lock(m_refusals->mutex);
    return m_refusals->told.size() + m_refusals->others;
}

QStringList BackupFileSource::refusalsSince(qsizetype count) const
{
    std::lock_guard lock(m_refusals->mutex);
    QStringList since = m_refusals->told.mid(count);
    // Texts past the kept list are only counted, so the summary covers what remains beyond
    // `count`. Example: told holds 50, others is 3, count is 52: mid(52) is empty, others becomes
    // 3 - (52 - 50) = 1, and one line reads "1 more files…".
    const qsizetype others =
        m_refusals->others - std::max<qsizetype>(0, count - m_refusals->told.size());
    if (others > 0)
        since << QStringLiteral("%1 more files were left out for the same reasons").arg(others);
    return since;
}

void BackupFileSource::noteRefusal(const QString& name, const QString& where,
                                   const QString& why) const
{
    const QString text = QStringLiteral("%1 was left out of the %2: %3").arg(name, where, why);
    std::lock_guard lock(m_refusals->mutex);
    // A text already kept is neither logged nor counted again.
    if (m_refusals->told.contains(text))
        return;
    qCWarning(lcOrvane).noquote() << text;
    if (m_refusals->told.size() < kMostRefusalsTold)
        m_refusals->told.append(text);
    else
        ++m_refusals->others;
}

QString BackupFileSource::lookupFailure() const
{
    std::lock_guard lock(m_failures->mutex);
    // The map is keyed by the calling thread, so one thread's failure is never answered to
    // another; no entry reads as a null string.
    const auto found = m_failures->byThread.find(std::this_thread::get_id());
    return found == m_failures->byThread.end() ? QString() : found->second;
}

void BackupFileSource::setLookupFailure(const QString& failure) const
{
    std::lock_guard lock(m_failures->mutex);
    // An empty failure removes the thread's entry, so lookupFailure answers null again.
    if (failure.isEmpty())
        m_failures->byThread.erase(std::this_thread::get_id());
    else
        m_failures->byThread[std::this_thread::get_id()] = failure;
}
