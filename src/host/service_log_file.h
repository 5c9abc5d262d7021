#pragma once

#include "shared/app_directory.h"

#include <QDate>
#include <QString>

namespace bathsrv {

class Clock;

// The service log kept on disk, one file a day beside the task log:
// ServiceLog/log<yyyyMMdd>.log in the application directory, UTF-8, one line per message,
// "yyyy-MM-dd hh:mm:ss " before it. The file is opened and closed for every line, so lines
// survive a crash and the file may be moved away at any time.
class ServiceLogFile final {
public:
    // `clock` stamps the lines and picks the day's file; it must outlive this object.
    ServiceLogFile(AppDirectory appDir, const Clock& clock) : m_appDir(std::move(appDir)), m_clock(clock) {}

    // Appends one line, creating the folder when missing. Never raises: a line that cannot be
    // written is lost, as the log must never stop the service.
    void write(const QString& line) const noexcept;

    QString folder() const;
    QString pathFor(QDate day) const;

    // "yyyy-MM-dd hh:mm:ss ", the stamp that stdout of the headless run uses too.
    static QString stampPrefix(const QDateTime& at);

private:
    AppDirectory m_appDir;
    const Clock& m_clock;
};

}  // namespace bathsrv
