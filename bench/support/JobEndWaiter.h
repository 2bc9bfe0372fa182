// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEventLoop>

#include "QELCopyDelegate.h"

// A copy job's delegate that ends `loop` when the job has copied its items:
// a benchmark runs the job the way the window does and waits for its end.
class JobEndWaiter : public QELCopyDelegate {
public:
    explicit JobEndWaiter(QEventLoop& loop)
        : m_loop(loop)
    {
    }
    void OnItemCopyBeginEvent(const QELCopyItemBeginEventArgs&) override {}
    void OnItemCopyEndEvent(const QELCopyItemEndEventArgs&) override {}
    void OnAllItemsCopiedEventWithType(int) override { m_loop.quit(); }

private:
    QEventLoop& m_loop;
};
