#pragma once

#include <QString>

namespace bathsrv {

// The folder that holds system.ini and the companion programs: the executable's folder,
// unless the command line named another (packaged installs, tests).
class AppDirectory final {
public:
    // `overrideDir` empty: the folder of the running executable.
    explicit AppDirectory(const QString& overrideDir = {});

    // Absolute path with a trailing separator.
    const QString& path() const { return m_path; }
    // Absolute path without a trailing separator.
    QString folder() const;
    // `relative` resolved against the folder; an absolute path is returned as it is.
    QString file(const QString& relative) const;

private:
    QString m_path;
};

}  // namespace bathsrv
