#include "host/auto_start.h"

namespace bathsrv {

void RegisterAutoStart(const QString& executablePath)
{
    Q_UNUSED(executablePath);
}

}  // namespace bathsrv
