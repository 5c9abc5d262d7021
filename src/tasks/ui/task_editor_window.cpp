#include "tasks/ui/task_editor_window.h"

namespace bathsrv {

TFrmMain::TFrmMain(Tdmdata& dmdata, platform::ServiceManager& services,
                   std::function<void(const QString&)> routeException, QWidget* parent)
    : QDialog(parent), m_dmdata(dmdata), m_services(services), m_routeException(std::move(routeException))
{
    setWindowTitle(QStringLiteral("岚舟任务管理软件"));
}

TFrmMain::~TFrmMain() = default;

}  // namespace bathsrv
