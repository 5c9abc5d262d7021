#pragma once

#include <QObject>
#include <QString>

namespace bathsrv {

// The service log: one line per message, the message unchanged (no stamp, no prefix). Every
// view subscribes to lineAppended: the main window's memo, stdout of the headless run, the
// daily log file. The log itself keeps nothing, so a long run costs no memory here.
class ServiceLog final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void append(const QString& line) { Q_EMIT lineAppended(line); }
    // Asks every view that holds lines back (the file and stdout write in batches) to write them
    // now: before the process may be ended from outside.
    void flush() { Q_EMIT flushRequested(); }

Q_SIGNALS:
    void lineAppended(const QString& line);
    void flushRequested();
};

}  // namespace bathsrv
