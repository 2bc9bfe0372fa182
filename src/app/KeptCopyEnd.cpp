// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeptCopyEnd.h"

#include "CopyFailure.h"
#include "LocalizedStrings.h"
#include "QELCopyEndMessage.h"
#include "UploadLeftovers.h"

KeptCopyEnd::KeptCopyEnd(const QString& top, const QString& bottom, const QString& folder,
                         const QString& device)
    : m_top(top)
    , m_bottom(bottom)
    , m_folder(folder)
    , m_device(device)
{
    // The reason names the device the copy was for: taken now, before
    // another device connects.
    m_willBeRemoved = QELCopyEndMessage::reasonText(CopyFailure::DeviceDisconnectedPartialLeft);
    // Only an end whose text carries the will-be-removed reason tracks leftovers. Otherwise
    // m_leftovers stays empty and followRemoval always answers false.
    if (!m_top.contains(m_willBeRemoved) && !m_bottom.contains(m_willBeRemoved))
        return;
    m_wasRemoved = L("PARTIALFILEREMOVED").arg(CopyFailures::deviceKind());
    // A snapshot of the partial files recorded for the device at the copy's end. followRemoval
    // compares later records against it.
    m_leftovers = UploadLeftovers::recorded(m_device);
}

void KeptCopyEnd::amend(const QString& top, const QString& bottom)
{
    QStringList sentences;
    // With m_bottom "A.", top "B" and bottom "C.", the sentences are "A.", "B." and "C.", joined
    // as "A. B. C.". m_top is left as it was.
    if (!m_bottom.isEmpty())
        sentences << m_bottom;
    if (!top.isEmpty())
        sentences << (top.endsWith(QLatin1Char('.')) ? top : top + QLatin1Char('.'));
    if (!bottom.isEmpty())
        sentences << bottom;
    m_bottom = sentences.join(QLatin1Char(' '));
}

bool KeptCopyEnd::followRemoval()
{
    // Once removed, or with nothing tracked, the text is not changed again.
    if (m_removed || m_leftovers.isEmpty())
        return false;
    const QStringList waiting = UploadLeftovers::recorded(m_device);
    for (const QString& path : std::as_const(m_leftovers)) {
        // Any one of the snapshot's files still recorded keeps the text as it is.
        if (waiting.contains(path))
            return false;
    }
    m_removed = true;
    m_top = followed(m_top);
    m_bottom = followed(m_bottom);
    return true;
}

QString KeptCopyEnd::followed(const QString& text) const
{
    if (!m_removed)
        return text;
    QString out = text;
    // Every occurrence of the reason is replaced. Before removal the text comes back unchanged.
    return out.replace(m_willBeRemoved, m_wasRemoved);
}
