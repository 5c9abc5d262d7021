/*
 * Writes the start-up entry for a program unless the platform layer reports it as current, and
 * turns a write that did not succeed into a Failure.
 */
#include "host/auto_start.h"

#include "platform/autostart.h"
#include "shared/administrator_notice.h"
#include "shared/failure.h"

namespace bathsrv {

void RegisterAutoStart(const QString& executablePath)
{
    const QString valueName = QStringLiteral("brennic_server");
    const platform::AutoStartEntry entry{valueName.toStdString(), QStringLiteral("后台服务程序").toStdString(),
                                         executablePath.toLocal8Bit().toStdString()};
    // Shared by the three throws below; the administrator case appends its explanation to it.
    const QString failed = QStringLiteral("Failed to set data for '%1'").arg(valueName);
    if (executablePath.isEmpty())
        throw Failure(failed);
    if (platform::autoStartIsCurrent(entry))
        return;
    switch (platform::registerAutoStart(entry)) {
    case platform::AutoStartWrite::Written:
        return;
    case platform::AutoStartWrite::NeedsAdministrator:
        throw Failure(failed + QStringLiteral("：写入开机自动启动项（HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\"
                                              "CurrentVersion\\Run）")
                      + administratorNeeded() + QStringLiteral("，安装程序会写入它；服务照常运行"));
    case platform::AutoStartWrite::Failed:
        // Leaves the switch for the final throw, so a result other than Written always raises.
        break;
    }
    throw Failure(failed);
}

}  // namespace bathsrv
