// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuitAfterCopies.h"

#include <QTimer>

#include "RunningJobs.h"

QuitAfterCopies::QuitAfterCopies(Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
    connect(&RunningJobs::instance(), &RunningJobs::allEnded, this, &QuitAfterCopies::copiesEnded);
}

bool QuitAfterCopies::mayQuitNow()
{
    if (RunningJobs::instance().count() == 0)
        return true;
    const Choice choice = m_hooks.ask ? m_hooks.ask() : Choice::Stay;
    if (choice == Choice::Stay)
        return false;
    // The quit comes with the end of the run, once the job has removed its
    // partial file and the folders it left empty.
    m_quitWhenCopiesEnd = true;
    if (choice == Choice::CancelThenQuit) {
        if (m_hooks.cancelShown)
            m_hooks.cancelShown();
        // Jobs of categories not shown now are stopped too.
        RunningJobs::instance().cancelAll();
    }
    // The last job may have ended while the question was open.
    copiesEnded();
    return false;
}

void QuitAfterCopies::copiesEnded()
{
    // Quits once the last running job has ended, whichever way each ended.
    if (!m_quitWhenCopiesEnd || RunningJobs::instance().count() > 0)
        return;
    m_quitWhenCopiesEnd = false;
    QTimer::singleShot(0, this, [this] {
        m_quitConfirmed = true;
        if (m_hooks.quit)
            m_hooks.quit();
    });
}
