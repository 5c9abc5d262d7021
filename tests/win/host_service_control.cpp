/*
 * Installs and starts, stops and removes, and describes a service through a ServiceManager. Each
 * operation opens the manager first and, when that gives 0, ends without further service calls or
 * lines. The two that change the service append one line per step to m_lines, which takeLines
 * hands over and empties; stateText returns its text directly and leaves the lines alone.
 */
#include "host_service_control.h"

#include <utility>

namespace bathsrv::wintest {

namespace {

using platform::ServiceHandle;

// Locals of this type are destroyed in reverse order, so the service handle closes before the
// manager it was opened from. A handle of 0 is passed to closeHandle as well.
class Handle {
public:
    Handle(platform::ServiceManager& manager, ServiceHandle handle) : m_manager(manager), m_handle(handle) {}
    ~Handle() { m_manager.closeHandle(m_handle); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ServiceHandle get() const { return m_handle; }

private:
    platform::ServiceManager& m_manager;
    ServiceHandle m_handle;
};

std::string bracketed(const std::string& name)
{
    return "[" + name + "]";
}

}  // namespace

void HostServiceControl::installAndStart(const std::string& name, const std::string& displayName,
                                         const std::string& executable)
{
    Handle manager(m_manager, m_manager.openManager());
    if (manager.get() == 0)
        return;
    // A result of 0 does not end the operation: the start is still tried, so two lines are written
    // either way.
    Handle service(m_manager, m_manager.createService(manager.get(), name, displayName, executable));
    m_lines.push_back(bracketed(name) + (service.get() != 0 ? " 定时任务服务安装成功" : " 定时任务服务安装失败"));
    m_lines.push_back(bracketed(name)
                      + (m_manager.startService(service.get()) ? " 定时任务服务启动成功" : " 定时任务服务启动失败"));
}

void HostServiceControl::stopAndRemove(const std::string& name)
{
    Handle manager(m_manager, m_manager.openManager());
    if (manager.get() == 0)
        return;
    Handle service(m_manager, m_manager.openService(manager.get(), name));
    m_lines.push_back(bracketed(name)
                      + (m_manager.stopService(service.get()) ? " 定时任务服务已停止" : " 停止定时任务服务失败，代码：0"));
    m_lines.push_back(bracketed(name)
                      + (m_manager.deleteService(service.get()) ? " 卸载定时任务服务成功" : " 卸载定时任务服务失败，代码：0"));
}

std::string HostServiceControl::stateText(const std::string& name)
{
    // The fallback answer for no manager, no service, a failed query and a state outside 1 to 7.
    std::string result = bracketed(name) + " 定时任务服务未安装";
    Handle manager(m_manager, m_manager.openManager());
    if (manager.get() == 0)
        return result;
    Handle service(m_manager, m_manager.openService(manager.get(), name));
    if (service.get() == 0)
        return result;
    std::uint32_t state = 0;
    if (!m_manager.queryState(service.get(), state))
        return result;
    switch (state) {
    case 1:
        return bracketed(name) + " 定时任务停止";
    // These four states share one bare word, without the bracketed name the other answers carry.
    case 2:
    case 3:
    case 5:
    case 6:
        return "Wait";
    case 4:
        return bracketed(name) + " 定时任务运行中...";
    case 7:
        return bracketed(name) + " 定时任务暂停";
    default:
        return result;
    }
}

std::vector<std::string> HostServiceControl::takeLines()
{
    return std::exchange(m_lines, {});
}

}  // namespace bathsrv::wintest
