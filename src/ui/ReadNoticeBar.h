// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QStringList>

// The line above a page's list that says what of it could not be read (a
// source that failed, names that could not be looked up): each notice once,
// on a line of its own, as plain text; hidden while there is none.
class ReadNoticeBar : public QLabel {
    Q_OBJECT
public:
    explicit ReadNoticeBar(QWidget* parent = nullptr);

    void setNotices(const QStringList& notices);
    QStringList notices() const { return m_notices; }

    // A reader's warning ("the address book X is damaged, so no caller is
    // named: ...") as a line of the bar: first letter capitalised, ending in
    // a full stop.
    static QString sentence(const QString& warning);

    // `content` under a bar, in one widget for a page's view.
    static QWidget* withBarAbove(ReadNoticeBar* bar, QWidget* content);

private:
    QStringList m_notices;
};
