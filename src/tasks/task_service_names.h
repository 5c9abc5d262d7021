#pragma once

#include <QString>

namespace bathsrv::task_service {

// The fixed names of the companion task service.
QString serviceName();         // "TolvaneTaskSvr"
QString displayName();         // "岚舟任务服务"
QString executableFileName();  // "TolvTaskSvr.exe" on Windows, "TolvTaskSvr" elsewhere

}  // namespace bathsrv::task_service
