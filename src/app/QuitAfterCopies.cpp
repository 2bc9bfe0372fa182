// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuitAfterCopies.h"

#include <utility>

#include <QFileInfo>

#include "Clock.h"
#include "ExitCleanup.h"
#include "Log.h"
#include "RunningJobs.h"

QuitAfterCopies::QuitAfterCopies(Hooks hooks, QObject* parent, int cancelGraceMs)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_cancelGraceMs(cancelGraceMs)
{
    m_grace.setSingleShot(true);
    connect(&m_grace, &QTimer::timeout, this, &QuitAfterCopies::graceEnded);
    connect(&RunningJobs::instance(), &RunningJobs::endWorkEndedShort, this,
            &QuitAfterCopies::endWorkEndedShort);
    connect(&RunningJobs::instance(), &RunningJobs::endedShort, this,
            &QuitAfterCopies::copyEndedShort);
    connect(&RunningJobs::instance(), &RunningJobs::allEnded, this, &QuitAfterCopies::copiesEnded);
}

QuitAfterCopies::~QuitAfterCopies()
{
    if (m_quitWhenCopiesEnd)
        RunningJobs::instance().setQuitWaiting(false);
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
    RunningJobs::instance().setQuitWaiting(true);
    m_quitCalledOff = false;
    m_undone.clear();
    m_cancelling = choice == Choice::CancelThenQuit;
    if (choice == Choice::CancelThenQuit) {
        m_deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kCancelQuitLimitMs);
        // A job whose worker is stuck in a device call that does not return
        // never ends: the quit does not wait for it past the grace.
        m_grace.start(Clock::scaledMs(m_cancelGraceMs));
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
    if (!m_quitWhenCopiesEnd || m_quitPosted || RunningJobs::instance().count() > 0)
        return;
    m_quitPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_quitPosted = false;
        // A job that ended may have put the work of its end on the list
        // meanwhile (a copy history written to the device): its end comes
        // with another allEnded.
        if (RunningJobs::instance().count() > 0)
            return;
        quitNow();
    });
}

void QuitAfterCopies::copyEndedShort()
{
    // Cancelled jobs end short by design; a copy the user waits for that did
    // not finish is told by its own end, which the quit must not take away.
    if (!m_quitWhenCopiesEnd || m_cancelling)
        return;
    m_quitWhenCopiesEnd = false;
    RunningJobs::instance().setQuitWaiting(false);
    m_quitCalledOff = true;
    qCInfo(lcOrvane) << "A copy ended without finishing; the quit that waited for it is "
                        "called off";
}

void QuitAfterCopies::endWorkEndedShort(const QString& undone)
{
    // A quit that waits for the copies to finish is called off by it
    // (copyEndedShort), and the window says it; a cancel-and-quit goes on,
    // and says it before it quits.
    if (m_quitWhenCopiesEnd && m_cancelling && !m_undone.contains(undone))
        m_undone << undone;
}

void QuitAfterCopies::graceEnded()
{
    if (!m_quitWhenCopiesEnd)
        return;
    const int left = RunningJobs::instance().count();
    if (left == 0)
        return; // the quit is on its way
    qCWarning(lcOrvane) << left
                        << "cancelled jobs did not stop in time; the program quits "
                           "without waiting for them";
    // Their files not yet whole are removed when the program ends (and at a
    // signal before): nothing partial stays in the user's folders.
    for (const QString& folder : RunningJobs::instance().folders()) {
        const QFileInfo info(folder);
        if (info.isAbsolute() && info.isDir() && !info.isRoot())
            ExitCleanup::sweepOnSignal(folder);
    }
    m_jobsAbandoned = true;
    for (const QString& undone : RunningJobs::instance().endWorkUndone())
        if (!m_undone.contains(undone))
            m_undone << undone;
    quitNow();
}

void QuitAfterCopies::quitNow()
{
    if (!m_quitWhenCopiesEnd)
        return;
    m_quitWhenCopiesEnd = false;
    RunningJobs::instance().setQuitWaiting(false);
    m_grace.stop();
    m_quitConfirmed = true;
    if (!m_undone.isEmpty()) {
        qCWarning(lcOrvane).noquote()
            << "The quit goes ahead with work left undone:" << m_undone.join(QLatin1Char(' '));
        if (m_hooks.tellUndone) {
            // The time the user takes to read it is not the quit's.
            const auto before = std::chrono::steady_clock::now();
            m_hooks.tellUndone(std::exchange(m_undone, {}));
            if (m_deadline)
                *m_deadline += std::chrono::steady_clock::now() - before;
        }
    }
    if (m_hooks.quit)
        m_hooks.quit();
}
