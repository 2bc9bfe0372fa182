// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupPageStyle.h"

#include <QFontMetrics>
#include <QLabel>

namespace BackupPageStyle {

QLabel* title(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The texts name the device by the name its owner gave it.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* detail(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #555b66;"));
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    setDetailText(label, text);
    return label;
}

void setDetailText(QLabel* label, const QString& text)
{
    label->setText(text);
    // A fixed width lets the wrapped text take the height it needs.
    constexpr int kWidth = 480;
    label->setFixedWidth(kWidth);
    label->setMinimumHeight(
        QFontMetrics(label->font())
            .boundingRect(QRect(0, 0, kWidth, 1000), Qt::TextWordWrap | Qt::AlignHCenter, text)
            .height());
}

} // namespace BackupPageStyle
