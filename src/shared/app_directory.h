#pragma once

#include <QString>

namespace bathsrv {

// The folder that holds system.ini, the logs and an embedded database (the application
// folder), and the folder the companion programs are looked for in.
//
// A program given no folder works in its own folder, unless the Windows installer recorded a
// data folder beside it (see installation_record.h): an installed program lies under Program
// Files, which a standard user may not write, and works in that data folder instead. A folder
// given on the command line (--app-dir) always wins.
class AppDirectory final {
public:
    // `overrideDir` empty: the application folder of the running executable's folder (see
    // forProgramsIn); otherwise that folder, which also holds the companion programs.
    explicit AppDirectory(const QString& overrideDir = {});

    // The application folder of programs that lie in `programFolder` and were given no folder:
    // the recorded data folder, or `programFolder` itself.
    static AppDirectory forProgramsIn(const QString& programFolder);

    // Absolute path with a trailing separator.
    const QString& path() const { return m_path; }
    // Absolute path without a trailing separator.
    QString folder() const;
    // `relative` resolved against the folder; an absolute path is returned as it is.
    QString file(const QString& relative) const;

    // A companion program ("TolvTaskSvr.exe", "Update\Server.exe") resolved against the folder of
    // the programs: the program folder of an installation, else the application folder itself.
    QString programFile(const QString& relative) const;
    // Whether the folder is the data folder an installation recorded (not the programs' own).
    bool isRecordedDataFolder() const { return m_programs != m_path; }

private:
    AppDirectory(QString path, QString programs);

    QString m_path;
    QString m_programs;  // with a trailing separator
};

}  // namespace bathsrv
