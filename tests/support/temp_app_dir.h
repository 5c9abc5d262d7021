#pragma once

#include "shared/app_directory.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace bathsrv::test {

// A fresh application directory in a temporary folder, removed afterwards.
class TempAppDir final {
public:
    TempAppDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    AppDirectory appDirectory() const { return AppDirectory(m_dir.path()); }
    // Writes bytes to a file of the directory, creating folders as needed.
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;
    // system.ini selecting the embedded database file `database` (relative to the folder).
    void writeSqliteSettings(const QString& database = QStringLiteral("zy_sos.db")) const;

private:
    QTemporaryDir m_dir;
};

}  // namespace bathsrv::test
