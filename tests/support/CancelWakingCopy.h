#pragma once

#include <condition_variable>
#include <mutex>

#include "QELCopy.h"

// A test's copy job whose workers wait on m_changed under m_mutex: a cancel
// wakes them, so a held copy ends as soon as the run is stopped.
class CancelWakingCopy : public QELCopy {
public:
    void cancelCopy() override
    {
        QELCopy::cancelCopy();
        std::lock_guard lock(m_mutex);
        m_changed.notify_all();
    }

protected:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};
