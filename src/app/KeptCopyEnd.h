// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The end of the last copy, kept until the next copy starts: a device's
// departure leaves it on the status panel, and the device's next content page
// shows it again. An end that says the partial file the departure left on the
// device "will be removed when it is connected again" says it was removed once
// that connection has removed it. Main thread.
class KeptCopyEnd {
public:
    // `device`: the device the partial files of cut uploads are kept under
    // (UploadLeftovers) when the copy ended.
    KeptCopyEnd(const QString& top, const QString& bottom, const QString& folder,
                const QString& device);

    QString top() const { return m_top; }
    QString bottom() const { return m_bottom; }
    QString folder() const { return m_folder; }

    // The work after the copy's end could not be done: the end says so too,
    // after what it said.
    void amend(const QString& top, const QString& bottom);
    // Once none of the partial files the end speaks of is waiting any more,
    // its text says they were removed. True when the text changed.
    bool followRemoval();
    // `text` (the end's text shown elsewhere: the copy-complete sheet) with
    // the same change.
    QString followed(const QString& text) const;

private:
    QString m_top;
    QString m_bottom;
    QString m_folder;
    QString m_device;
    // The partial files waiting when the copy ended; empty: the end speaks of none.
    QStringList m_leftovers;
    QString m_willBeRemoved;
    QString m_wasRemoved;
    bool m_removed = false;
};
