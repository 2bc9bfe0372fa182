// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

#include <QSet>
#include <QString>

#include "FolderBackupFileSource.h"

// The backup of a folder whose files of the given data types could not be
// had (a damaged encrypted file, a full temporary folder): each lookup of
// one answers nothing with `cause` as its lookupFailure(). Every other
// lookup is the folder's own.
class FailingLookupSource : public FolderBackupFileSource {
public:
    FailingLookupSource(const QString& folder, QSet<int> failingTypes, QString cause)
        : FolderBackupFileSource(folder)
        , m_failingTypes(std::move(failingTypes))
        , m_cause(std::move(cause))
    {
    }
    QString GetPathToDataOfType(int type) override
    {
        if (!m_failingTypes.contains(type))
            return FolderBackupFileSource::GetPathToDataOfType(type);
        setLookupFailure(m_cause);
        return {};
    }

private:
    QSet<int> m_failingTypes;
    QString m_cause;
};
