/*
 * Drives a service through the platform's service manager and turns what happens into lines of
 * text for the sink. An operation opens a manager handle and, where it needs one, a service
 * handle, both held in guards. Registration data decides whether installing and removing go all
 * the way or stop short for a packaged service. The notices about registration and about a
 * disabled service share one set of keys, which keeps a standing condition from being reported
 * again by the same object. The variant changes only the wording, not the order of the calls.
 */
#include "tasks/task_service_control.h"

#include "shared/administrator_notice.h"

#include <exception>
#include <string>
#include <utility>

namespace bathsrv {

namespace {

using platform::ServiceHandle;
using platform::ServiceManager;

// Closes what an operation opened, on every path out of it.
class HandleGuard final {
public:
    // A handle of 0 stands for a failed open: the guard may hold it, and then closes nothing.
    HandleGuard(ServiceManager& manager, ServiceHandle handle) : m_manager(manager), m_handle(handle) {}
    ~HandleGuard()
    {
        if (m_handle != 0)
            m_manager.closeHandle(m_handle);
    }
    // A copy would hold the same handle and close it a second time.
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    ServiceHandle get() const { return m_handle; }

private:
    ServiceManager& m_manager;
    ServiceHandle m_handle;
};

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString bracketed(const QString& name)
{
    return QLatin1Char('[') + name + QLatin1Char(']');
}

// The message of whatever was raised, as far as it carries one.
QString reasonOf(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// A failed call's result in text form: the calls return false, which reads "0".
const QString kFalseCode = QStringLiteral("0");

}  // namespace

// The sink may be an empty function; lines are then dropped by write().
TaskServiceControl::TaskServiceControl(TaskServiceTexts variant, platform::ServiceManager& manager, LineSink sink)
    : m_variant(variant), m_manager(manager), m_sink(std::move(sink))
{
}

void TaskServiceControl::write(const QString& line) const
{
    // Calling an empty std::function would raise std::bad_function_call, so it is tested first.
    if (m_sink)
        m_sink(line);
}

// Also the starting value of ServiceStateText. For "X" the host gets "[X] 定时任务服务未安装" and the
// editor "X 服务未安装".
QString TaskServiceControl::notInstalledText(const QString& name) const
{
    if (m_variant == TaskServiceTexts::Host)
        return bracketed(name) + QStringLiteral(" 定时任务服务未安装");
    return name + QStringLiteral(" 服务未安装");
}

// Maps the numeric state to its text: 1 is stopped, 4 running, 7 paused, and the four between them
// are transitions. Another number gives an empty string, which tells ServiceStateText to keep its
// fallback.
QString TaskServiceControl::stateText(const QString& name, std::uint32_t state) const
{
    const bool host = m_variant == TaskServiceTexts::Host;
    switch (state) {
    case 1:
        return host ? bracketed(name) + QStringLiteral(" 定时任务停止") : name + QStringLiteral("停止");
    case 2:
    case 3:
    case 5:
    case 6:
        // The same bare word for both variants, without the service name.
        return QStringLiteral("Wait");
    case 4:
        return host ? bracketed(name) + QStringLiteral(" 定时任务运行中...") : name + QStringLiteral("运行中...");
    case 7:
        return host ? bracketed(name) + QStringLiteral(" 定时任务暂停") : name + QStringLiteral("暂停");
    default:
        return {};
    }
}

// Looks at the registration first, then takes one of two ways: a packaged service is opened and
// started, anything else is created and started. A service name that is already registered
// therefore yields two lines, one for the failed creation and one for the failed start.
void TaskServiceControl::InstallAndStartService(const QString& serviceName, const QString& displayName,
                                                const QString& executablePath)
{
    const bool host = m_variant == TaskServiceTexts::Host;
    const QString prefix = bracketed(serviceName);
    try {
        // Declared before the service guard, so it is destroyed after it: the service handle is
        // closed while the manager handle is still open.
        HandleGuard manager(m_manager, m_manager.openManager());
        if (manager.get() == 0)
            return;

        const platform::ServiceRegistration registration = m_manager.registration(manager.get(), utf8(serviceName));
        // Comes before the branch, so that the notice precedes the outcome lines on both ways.
        noticeOnce(serviceName, registration);
        if (registration.kind == platform::ServiceRegistration::Kind::Packaged) {
            // The package's registration stays as it is; only started.
            HandleGuard service(m_manager, m_manager.openService(manager.get(), utf8(serviceName)));
            // The handle is passed on untested; a failed start is reported by the same line
            // whichever call was the cause.
            writeStart(host, prefix, m_manager.startService(service.get()));
            return;
        }

        // Also attempted when the notice has just said that the rights are lacking; the result
        // decides, not the forecast.
        HandleGuard service(m_manager, m_manager.createService(manager.get(), utf8(serviceName), utf8(displayName),
                                                               utf8(executablePath)));
        if (service.get() != 0)
            write(host ? prefix + QStringLiteral(" 定时任务服务安装成功") : QStringLiteral("服务安装成功"));
        else
            write(host ? prefix + QStringLiteral(" 定时任务服务安装失败") : QStringLiteral("服务安装失败"));

        // Tried also without a handle: the attempt fails and says so, as an existing
        // registration is deliberately left alone.
        writeStart(host, prefix, m_manager.startService(service.get()));
    } catch (const std::exception& e) {
        // Names the service by its display name, unlike the outcome lines. It covers a raise from
        // any step above, including opening the manager and reading the registration.
        write(displayName + (host ? QStringLiteral(" 定时任务服务启动失败！原因：") : QStringLiteral("服务启动失败！原因："))
              + reasonOf(e));
    }
}

// Stops first, then decides about deletion. The two results are independent: a failed stop is
// reported and deletion is still attempted.
void TaskServiceControl::StopAndRemoveService(const QString& serviceName)
{
    const bool host = m_variant == TaskServiceTexts::Host;
    const QString prefix = bracketed(serviceName);
    try {
        HandleGuard manager(m_manager, m_manager.openManager());
        if (manager.get() == 0)
            return;

        // Not tested on purpose: a missing service makes both calls below fail and report it.
        HandleGuard service(m_manager, m_manager.openService(manager.get(), utf8(serviceName)));

        if (m_manager.stopService(service.get()))
            write(host ? prefix + QStringLiteral(" 定时任务服务已停止") : serviceName + QStringLiteral(" 服务已停止"));
        else
            write((host ? prefix + QStringLiteral(" 停止定时任务服务失败，代码：")
                        : serviceName + QStringLiteral(" 停止服务失败，代码："))
                  + kFalseCode);

        // Read only after the stop, because a packaged service may be stopped here but must keep
        // its registration. Its output is then the stop line, followed by the notice if that is
        // still due.
        const platform::ServiceRegistration registration = m_manager.registration(manager.get(), utf8(serviceName));
        noticeOnce(serviceName, registration);
        if (registration.kind == platform::ServiceRegistration::Kind::Packaged)
            return;
        if (m_manager.deleteService(service.get()))
            write(host ? prefix + QStringLiteral(" 卸载定时任务服务成功") : serviceName + QStringLiteral(" 卸载服务成功"));
        else
            write((host ? prefix + QStringLiteral(" 卸载定时任务服务失败，代码：")
                        : serviceName + QStringLiteral(" 卸载服务失败，代码："))
                  + kFalseCode);
    } catch (const std::exception& e) {
        write((host ? prefix + QStringLiteral(" 定时任务服务卸载失败！原因：")
                    : serviceName + QStringLiteral(" 服务卸载失败！原因："))
              + reasonOf(e));
    }
}

// Shared by both ways through InstallAndStartService. The prefix is used in the host's lines only.
void TaskServiceControl::writeStart(bool host, const QString& prefix, bool started) const
{
    if (started)
        write(host ? prefix + QStringLiteral(" 定时任务服务启动成功") : QStringLiteral("服务启动成功"));
    else
        write(host ? prefix + QStringLiteral(" 定时任务服务启动失败") : QStringLiteral("服务启动失败"));
}

// Tells why installing or removing is restricted, once for each pair of kind and service name. The
// caller still has to act on the kind itself; nothing is blocked here.
void TaskServiceControl::noticeOnce(const QString& serviceName, const platform::ServiceRegistration& registration)
{
    using Kind = platform::ServiceRegistration::Kind;
    // An ordinary registration needs no notice and leaves no key behind.
    if (registration.kind == Kind::Own)
        return;
    const QString where = QString::fromStdString(registration.where);
    // With a kind of value 1 and the service "X" the key is "1/X". Including the kind lets a
    // service whose kind changes later be reported anew, and the leading number keeps these keys
    // apart from the "disabled/" ones.
    const QString key = QString::number(int(registration.kind)) + QLatin1Char('/') + serviceName;
    if (m_noticed.contains(key))
        return;
    // Recorded before writing, so a sink that calls back into this object does not get the line
    // again.
    m_noticed.insert(key);
    const bool host = m_variant == TaskServiceTexts::Host;
    const QString subject = host ? bracketed(serviceName) + QStringLiteral(" 定时任务服务") : serviceName + QStringLiteral(" 服务");
    // Packaged is tested first; whatever kind remains after these two branches is worded as
    // lacking the rights to register.
    if (registration.kind == Kind::Packaged && registration.byInstaller)
        write(subject + QStringLiteral("由安装程序注册（%1）：只启动、停止和查询，不在此安装或卸载").arg(where));
    else if (registration.kind == Kind::Packaged)
        write(subject + QStringLiteral("由软件包安装（%1）：只启动、停止和查询，不在此安装或卸载").arg(where));
    else if (registration.byInstaller)
        write(subject + QStringLiteral("无法在此安装或卸载：%1拒绝了，").arg(where) + administratorNeeded()
              + QStringLiteral("（安装程序会注册它）；启动、停止和查询照常"));
    else
        write(subject + QStringLiteral("无法在此安装或卸载：没有写入 %1 的权限（需要 root）；启动、停止和查询照常").arg(where));
}

// Only asks: it writes no line and records no key, so a later install or remove still gives its
// notice.
bool TaskServiceControl::isPackagedService(const QString& serviceName)
{
    try {
        HandleGuard manager(m_manager, m_manager.openManager());
        // The short circuit keeps registration() from being called without a manager handle.
        return manager.get() != 0
            && m_manager.registration(manager.get(), utf8(serviceName)).kind
                   == platform::ServiceRegistration::Kind::Packaged;
    } catch (const std::exception&) {
        return false;
    }
}

// Nullopt means "unknown", whether an open or the query failed or something was raised; the caller
// cannot tell these apart.
std::optional<platform::StartSetting> TaskServiceControl::startSetting(const QString& serviceName)
{
    try {
        HandleGuard manager(m_manager, m_manager.openManager());
        if (manager.get() == 0)
            return std::nullopt;
        HandleGuard service(m_manager, m_manager.openService(manager.get(), utf8(serviceName)));
        platform::StartSetting setting;
        // The setting is returned only after the query has succeeded, never in its initial form.
        if (service.get() == 0 || !m_manager.queryStartSetting(service.get(), setting))
            return std::nullopt;
        return setting;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An unknown setting counts as not disabled, so a failed query does not hold a service back.
bool TaskServiceControl::isDisabled(const QString& serviceName)
{
    const std::optional<platform::StartSetting> setting = startSetting(serviceName);
    if (!setting || setting->kind != platform::StartSetting::Kind::Disabled)
        return false;
    // Uses the same set as noticeOnce, with a word where that has a number.
    const QString key = QStringLiteral("disabled/") + serviceName;
    if (!m_noticed.contains(key)) {
        m_noticed.insert(key);
        const QString word = QString::fromStdString(setting->word);
        write(m_variant == TaskServiceTexts::Host
                  ? bracketed(serviceName) + QStringLiteral(" 定时任务服务已被管理员停用（%1），不由本程序启动").arg(word)
                  : serviceName + QStringLiteral(" 服务已被管理员停用（%1）").arg(word));
    }
    // Returned on each call while the service is disabled; only the line is limited to the first.
    return true;
}

QString TaskServiceControl::ServiceStateText(const QString& serviceName)
{
    // Set before anything is opened, so that each early return and the path through the handler
    // give a usable text.
    QString result = notInstalledText(serviceName);
    try {
        HandleGuard manager(m_manager, m_manager.openManager());
        if (manager.get() == 0)
            return result;
        HandleGuard service(m_manager, m_manager.openService(manager.get(), utf8(serviceName)));
        if (service.get() == 0)
            return result;
        // A status that cannot be read leaves the "not installed" text, like a state outside 1..7.
        std::uint32_t state = 0;
        if (m_manager.queryState(service.get(), state)) {
            const QString text = stateText(serviceName, state);
            if (!text.isEmpty())
                result = text;
        }
    } catch (const std::exception& e) {
        // The reason goes to the sink, while the caller still receives the "not installed" text.
        write((m_variant == TaskServiceTexts::Host ? bracketed(serviceName) + QStringLiteral(" 定时任务服务状态查询失败！原因：")
                                                   : serviceName + QStringLiteral(" 服务状态查询失败！原因："))
              + reasonOf(e));
    }
    return result;
}

}  // namespace bathsrv
