// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>

#include <QObject>

class QTimer;

// Whether a device read still makes progress. The read's worker notes each
// step (every device call, every block of a large file); while the watch
// runs, `check` is called on the main thread every second, and a read that
// has made no progress for 5 s counts as stalled (the reading page then
// offers Cancel). Delays follow the Clock.
class ReadStallWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kStallMs = 5000;
    static constexpr int kIntervalMs = 1000;

    explicit ReadStallWatch(std::function<void()> check, QObject* parent = nullptr);

    // Any thread.
    void noteProgress();
    bool stalled() const;

    // A read starts: it counts as having made progress now.
    void start();
    void stop();
    bool watching() const;

private:
    std::function<void()> m_check;
    std::atomic<qint64> m_progressAt{0};
    QTimer* m_timer = nullptr;
};
