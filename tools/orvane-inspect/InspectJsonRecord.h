// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Writes one record (an object or an array) as JSON text, byte for byte as
// QJsonDocument::Indented writes it at `depth` levels in, without building a
// QJsonObject first: the subcommands that print records by the hundred
// thousand (tracks, messages) otherwise spend most of their time building
// and re-reading them. The values follow InspectJson's conventions. Members
// are given in ascending key order, QJsonObject's order, as the caller's duty.
class InspectJsonRecord {
public:
    explicit InspectJsonRecord(int depth);

    void beginObject(const char* key = nullptr);
    void beginArray(const char* key = nullptr);
    // Closes the innermost open container.
    void end();

    // With a key: the next member of the open object; without: the next
    // element of the open array.
    void text(const char* key, const QString& text); // a null text is null
    void number(const char* key, const std::optional<qint64>& number);
    void flag(const char* key, const std::optional<bool>& flag);
    void date(const char* key, const QDateTime& date);
    void id(const char* key, const std::optional<qint64>& id);

    // The record's text; its first line is not indented (the stream puts it
    // after its own indent and key).
    const QByteArray& bytes() const { return m_text; }

private:
    struct Level {
        bool isObject = false;
        int count = 0;
    };
    void next(const char* key);
    void indent(qsizetype levels);
    void quoted(const QString& text);

    int m_depth;
    QByteArray m_text;
    std::vector<Level> m_open;
};
