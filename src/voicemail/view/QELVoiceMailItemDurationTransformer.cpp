// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELVoiceMailItemDurationTransformer.h"

#include "DurationText.h"

// Only a value that is not a string and converts to a whole number is formatted, so the number 65
// becomes "1:05" while the text "65" stays as it is.
QString QELVoiceMailItemDurationTransformer::transformedValue(const QVariant& value) const
{
    bool number = false;
    const qint64 seconds = value.toLongLong(&number);
    const bool numeric = value.typeId() != QMetaType::QString && number;
    if (!numeric)
        return value.toString();
    return DurationText::fromSeconds(seconds);
}
