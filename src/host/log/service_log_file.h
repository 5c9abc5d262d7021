#pragma once

#include "host/log/line_batch.h"
#include "host/log/service_log_stamp.h"
#include "shared/app_directory.h"

#include <QDate>
#include <QObject>
#include <QString>

namespace bathsrv {

class Clock;

// The service log kept on disk, one file a day beside the task log:
// ServiceLog/log<yyyyMMdd>.log in the application directory, UTF-8, one line per message,
// "yyyy-MM-dd hh:mm:ss " before it.
//
// Lines are gathered and written together: by a timer kFlushMs after the first of them (or by
// the next line after that time, when the main thread was too busy for the timer), when
// kFlushBytes have gathered, before a line of another day, on flush() and when this object
// ends. A busy endpoint logs a line per request, and opening the file for each would cost more
// than the answer. A killed process therefore loses at most its last kFlushMs of lines, and
// what a busy main thread logged since its last return to the event loop. The file is opened
// and closed for every write, so it may be moved away at any time.
class ServiceLogFile final : public QObject {
    Q_OBJECT
public:
    static constexpr int kFlushMs = LineBatch::kFlushMs;
    static constexpr qsizetype kFlushBytes = LineBatch::kFlushBytes;

    // `clock` stamps the lines and picks the day's file; it must outlive this object.
    ServiceLogFile(AppDirectory appDir, const Clock& clock, QObject* parent = nullptr);
    ~ServiceLogFile() override;

    // Takes one line, stamped now. Never raises: a line that cannot be written is lost, as the
    // log must never stop the service.
    void write(const QString& line) noexcept;
    // Writes the gathered lines now (creating the folder when missing).
    void flush() noexcept;

    QString folder() const;
    QString pathFor(QDate day) const;

private:
    AppDirectory m_appDir;
    const Clock& m_clock;
    ServiceLogStamp m_stamp;
    LineBatch m_batch;
    QDate m_pendingDay;
};

}  // namespace bathsrv
