#pragma once

#include "host/log/line_batch.h"
#include "host/log/service_log_stamp.h"
#include "shared/clock.h"

#include <QObject>
#include <QString>

namespace bathsrv {

// Stdout of the headless run (the journal under systemd, a file when redirected): each line
// stamped "yyyy-MM-dd hh:mm:ss " with this PC's local time, in UTF-8.
//
// Like the log file, lines are gathered and written together: by a timer kFlushMs after the
// first of them (or by the next line after that time, when the main thread was too busy for the
// timer), when kFlushBytes have gathered, on flush() and when this object ends. One write to
// stdout per line would cost a busy endpoint more than its answers.
class ServiceLogStdout final : public QObject {
    Q_OBJECT
public:
    static constexpr int kFlushMs = LineBatch::kFlushMs;
    static constexpr qsizetype kFlushBytes = LineBatch::kFlushBytes;

    explicit ServiceLogStdout(QObject* parent = nullptr);
    ~ServiceLogStdout() override;

    void write(const QString& line) noexcept;
    void flush() noexcept;

private:
    SystemClock m_clock;
    ServiceLogStamp m_stamp;
    LineBatch m_batch;
};

}  // namespace bathsrv
