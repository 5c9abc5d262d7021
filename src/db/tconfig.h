#pragma once

#include "shared/day_time.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace bathsrv {

class Clock;

// The date-time text of a task log line: "yyyy-MM-dd hh:mm:ss", the date alone at exact midnight.
QString taskLogStamp(DayTime at);

// The task editor's settings and log object. One instance per application directory.
class Tconfig final {
public:
    // `appFolder`: the application folder, without a trailing separator. `clock` stamps the
    // task log and must outlive this object; nullptr: the system clock.
    explicit Tconfig(QString appFolder, const Clock* clock = nullptr);
    ~Tconfig();
    Tconfig(const Tconfig&) = delete;
    Tconfig& operator=(const Tconfig&) = delete;

    // Appends "[date-time]  :" + text + CRLF in the ANSI code page to
    // TaskLog/log<yyyyMMdd>.log, creating the folder (one level) when missing. The file is
    // opened and closed for this one line. The line that begins a day's file also removes the
    // files of days past `logdays` (see dated_log_files.h). Never raises: a line that cannot be
    // written is lost.
    void WriteLog(const QString& text) const;
    // The application folder + "/TaskLog" (native separators on Windows).
    QString LogFolder() const;

    // Clears the list and appends ServerName ("127.0.0.1"), DataBase ("zy_sos"),
    // UserName ("sa"), PassWord (empty) and isFreshlog ("1") from section SETTING of
    // system.ini, creating an empty file when there is none.
    void ReadSettings(QStringList& list) const;
    // Writes entries 0..4 as ServerName, DataBase, UserName, PassWord, isFreshlog, each key at
    // once; does nothing for a list of four entries or fewer. Raises a Failure naming the file
    // when a write is refused (keys written before it stay written).
    void WriteSettings(const QStringList& list) const;

    QString settingsPath() const;
    const QString& appFolder() const { return m_appFolder; }

private:
    QString m_appFolder;
    std::unique_ptr<Clock> m_ownClock;  // the system clock when none was given
    const Clock* m_clock;
};

// The shared instance: created on the first call for the executable's folder, then always the
// same one until SetConfig replaces it.
Tconfig& Config();
// Replaces the shared instance (the program for a chosen application folder, tests for a
// temporary one). References taken from Config() before the call must not be used after it.
void SetConfig(std::unique_ptr<Tconfig> config);

}  // namespace bathsrv
