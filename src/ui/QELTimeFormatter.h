#pragma once

#include <QString>
#include <QVariant>

// Writes a number of milliseconds as every length is written (DurationText):
// "1:05", "1:02:03", "0:00" for 0 or less; "Formatter error" for a value that
// is not a number.
class QELTimeFormatter {
public:
    QString stringForObjectValue(const QVariant& value) const;

    // Texts are not parsed back: answers true and leaves `object` as it is.
    bool getObjectValueForStringErrorDescription(QVariant* object, const QString& string,
                                                 QString* error) const;
};
