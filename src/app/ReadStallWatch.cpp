// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadStallWatch.h"

#include <chrono>

#include <QTimer>

#include "Clock.h"

namespace {
qint64 steadyNowMs()
{
    // The steady clock is unaffected by changes to the wall clock, which would otherwise make a
    // read look stalled or fresh.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

ReadStallWatch::ReadStallWatch(std::function<void()> check, QObject* parent)
    : QObject(parent)
    , m_check(std::move(check))
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_check)
            m_check();
    });
    // Construction counts as progress, so stalled() stays false for the first kStallMs.
    noteProgress();
}

void ReadStallWatch::noteProgress() { m_progressAt.store(steadyNowMs()); }

bool ReadStallWatch::stalled() const
{
    // At scale 1, with progress noted at t, stalled() is true from t + 5000 ms onward.
    return steadyNowMs() - m_progressAt.load() >= Clock::scaledMs(kStallMs);
}

void ReadStallWatch::start()
{
    // Time before the read started is not counted toward a stall.
    noteProgress();
    m_timer->start(Clock::scaledMs(kIntervalMs));
}

void ReadStallWatch::stop() { m_timer->stop(); }

bool ReadStallWatch::watching() const { return m_timer->isActive(); }
