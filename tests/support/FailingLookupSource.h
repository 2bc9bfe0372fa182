// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

#include <QSet>
#include <QString>

#include "FolderBackupFileSource.h"

// The backup of a folder whose files of the given data types, and those of
// the given names in any domain, could not be had (a damaged encrypted file,
// a full temporary folder): each lookup of one answers nothing with `cause`
// as its lookupFailure(). Every other lookup is the folder's own.
class FailingLookupSource : public FolderBackupFileSource {
public:
    FailingLookupSource(const QString& folder, QSet<int> failingTypes, QString cause,
                        QSet<QString> failingNames = {})
        : FolderBackupFileSource(folder)
        , m_failingTypes(std::move(failingTypes))
        , m_failingNames(std::move(failingNames))
        , m_cause(std::move(cause))
    {
    }
    QString GetPathForDeviceFileNameInDomain(const QString& path, const QString& domain) override
    {
        if (!m_failingNames.contains(path.section(QLatin1Char('/'), -1)))
            return FolderBackupFileSource::GetPathForDeviceFileNameInDomain(path, domain);
        setLookupFailure(m_cause);
        return {};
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
    QSet<QString> m_failingNames;
    QString m_cause;
};
