// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadNoticeBar.h"

#include <QVBoxLayout>

ReadNoticeBar::ReadNoticeBar(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("readNoticeBar"));
    // Plain text, so a notice that holds markup characters is shown as written.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setContentsMargins(8, 6, 8, 6);
    setStyleSheet(QStringLiteral("QLabel#readNoticeBar { background: #fff4ce; color: #3b2f00; "
                                 "border-bottom: 1px solid #e0c97a; }"));
    setVisible(false);
}

void ReadNoticeBar::setNotices(const QStringList& notices)
{
    // Duplicates are compared after sentence(), so "disk failed" and " Disk failed. " become one
    // line. Blank notices are dropped, and an empty list hides the bar.
    m_notices.clear();
    for (const QString& notice : notices) {
        const QString line = sentence(notice);
        if (!line.isEmpty() && !m_notices.contains(line))
            m_notices << line;
    }
    setText(m_notices.join(QLatin1Char('\n')));
    setVisible(!m_notices.isEmpty());
}

QString ReadNoticeBar::sentence(const QString& warning)
{
    // simplified() trims the text and folds inner whitespace, so input of only whitespace returns
    // empty.
    QString line = warning.simplified();
    if (line.isEmpty())
        return line;
    line[0] = line[0].toUpper();
    if (!line.endsWith(QLatin1Char('.')))
        line += QLatin1Char('.');
    return line;
}

QWidget* ReadNoticeBar::withBarAbove(ReadNoticeBar* bar, QWidget* content)
{
    // The page is made without a parent, so the caller owns it; the bar and the content become its
    // children.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(content, 1);
    return page;
}
