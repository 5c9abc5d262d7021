#include "host/auto_start.h"

#include "platform/autostart.h"
#include "shared/failure.h"

namespace bathsrv {

void RegisterAutoStart(const QString& executablePath)
{
    const QString valueName = QStringLiteral("brennic_server");
    const platform::AutoStartEntry entry{valueName.toStdString(), QStringLiteral("后台服务程序").toStdString(),
                                         executablePath.toLocal8Bit().toStdString()};
    if (executablePath.isEmpty() || !platform::registerAutoStart(entry))
        throw Failure(QStringLiteral("Failed to set data for '%1'").arg(valueName));
}

}  // namespace bathsrv
