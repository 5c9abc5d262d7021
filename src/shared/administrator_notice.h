#pragma once

#include <QString>

namespace bathsrv {

// A step that Windows refuses to a standard user (writing under HKEY_LOCAL_MACHINE, registering
// a service) is logged in one line that names the step and carries these words; the tray
// program's window shows such lines as a notice of their own besides the service log.
inline QString administratorNeeded()
{
    return QStringLiteral("需要管理员权限");
}

inline bool saysAdministratorNeeded(const QString& line)
{
    return line.contains(administratorNeeded());
}

}  // namespace bathsrv
