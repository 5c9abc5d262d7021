/*
 * Returns the fixed names of the task service, of which only the executable's file name depends on
 * the platform.
 */
#include "tasks/task_service_names.h"

namespace bathsrv::task_service {

QString serviceName()
{
    return QStringLiteral("TolvaneTaskSvr");
}

QString displayName()
{
    return QStringLiteral("岚舟任务服务");
}

QString executableFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("TolvTaskSvr.exe");
#else
    return QStringLiteral("TolvTaskSvr");
#endif
}

}  // namespace bathsrv::task_service
