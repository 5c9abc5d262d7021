// Task service control in both variants, over a stand-in for the operating system's service
// manager, and over the real one of this machine.
#include "platform/service_manager.h"
#include "tasks/task_service_control.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>

using namespace bathsrv;
using platform::ServiceHandle;

// Lets the enum class travel through the QVariant-based test tables. It has to stand at global
// scope, which is why the type name is written in full.
Q_DECLARE_METATYPE(bathsrv::TaskServiceTexts)

namespace {

// The machine's services as a map, with every handle accounted for. A call named in
// `throwIn` raises instead of answering.
class FakeServiceManager final : public platform::ServiceManager {
public:
    // One installed service. The state numbers are those of the Windows service manager: 1
    // stopped, 2 starting, 3 stopping, 4 running, 7 paused.
    struct Service {
        std::uint32_t state = 1;
        std::string displayName;
        std::string path;
        std::optional<platform::StartSetting> start;  // nullopt: cannot be read
    };

    // When false, openManager() returns 0 and nothing further can be reached, although the
    // services map may still hold entries.
    bool available = true;
    // Makes queryState() fail on a valid handle, which separates "opened but unreadable" from "not
    // there".
    bool statusUnreadable = false;
    bool refuseStarts = false;
    bool refuseCreation = false;
    // What registration() answers (by default: Own).
    platform::ServiceRegistration registered;
    // Compared with the name each method passes to note(). The empty default matches none of them.
    std::string throwIn;
    std::map<std::string, Service> services;
    // Handles issued and not yet closed. Tests check that it is empty after an operation, which
    // proves that each handle was closed, on error paths too.
    std::set<ServiceHandle> open;
    // Every call in order, including closeHandle, so a test can also prove that something was not
    // called.
    std::vector<std::string> calls;

    // A manager handle is an issued handle with an empty service name. That is how isManager() and
    // find() tell the two kinds apart.
    ServiceHandle openManager() override
    {
        note("openManager");
        return available ? issue("") : 0;
    }
    // Fails with 0 for a name that already exists, and leaves the existing entry as it was. On
    // success the new service is stopped and its handle can be used to start it without a further
    // openService().
    ServiceHandle createService(ServiceHandle manager, const std::string& name, const std::string& displayName,
                                const std::string& executablePath) override
    {
        note("createService");
        if (!isManager(manager) || services.count(name) || refuseCreation)
            return 0;
        services[name] = Service{1, displayName, executablePath};
        return issue(name);
    }
    ServiceHandle openService(ServiceHandle manager, const std::string& name) override
    {
        note("openService");
        if (!isManager(manager) || !services.count(name))
            return 0;
        return issue(name);
    }
    // Works from the stopped state only and goes no further than 2. The fake has no clock, so a
    // test that needs a running service sets state 4 itself.
    bool startService(ServiceHandle service) override
    {
        note("startService");
        Service* s = find(service);
        if (!s || refuseStarts || s->state != 1)
            return false;
        s->state = 2;
        return true;
    }
    // Refuses just a stopped service. The state becomes 3 and stays there, since nothing here
    // completes the stop.
    bool stopService(ServiceHandle service) override
    {
        note("stopService");
        Service* s = find(service);
        if (!s || s->state == 1)
            return false;
        s->state = 3;
        return true;
    }
    // The entry disappears at once, even in state 3, so removal needs no wait for the stop to
    // finish. The handle stays in the open set and still has to be closed by the caller.
    bool deleteService(ServiceHandle service) override
    {
        note("deleteService");
        auto it = m_names.find(service);
        if (it == m_names.end() || it->second.empty() || !services.count(it->second))
            return false;
        services.erase(it->second);
        return true;
    }
    // On failure the caller's variable is left untouched, so its content means something only
    // after true.
    bool queryState(ServiceHandle service, std::uint32_t& state) override
    {
        note("queryState");
        Service* s = find(service);
        if (!s || statusUnreadable)
            return false;
        state = s->state;
        return true;
    }
    // Fails for a service without a start setting, which is the default for entries the tests
    // create.
    bool queryStartSetting(ServiceHandle service, platform::StartSetting& setting) override
    {
        note("queryStartSetting");
        Service* s = find(service);
        if (!s || !s->start)
            return false;
        setting = *s->start;
        return true;
    }
    // Gives the same answer for whatever name is asked. Without a valid manager handle the answer
    // is a default-constructed registration.
    platform::ServiceRegistration registration(ServiceHandle manager, const std::string&) override
    {
        note("registration");
        return isManager(manager) ? registered : platform::ServiceRegistration{};
    }
    // Records itself without note(), so throwIn can't make closing fail. Handle 0, an unknown
    // handle and a second close raise a logic_error, so a double close doesn't go unnoticed.
    void closeHandle(ServiceHandle handle) override
    {
        calls.push_back("closeHandle");
        if (handle == 0 || !open.erase(handle))
            throw std::logic_error("closed a handle that was not open");
    }

private:
    // Records the call before raising, so the failing call is still found in calls. The exception
    // text is what the expected lines show after 原因.
    void note(const char* call)
    {
        calls.push_back(call);
        if (throwIn == call)
            throw std::runtime_error("拒绝访问。");
    }
    // Numbers rise and are never reused, so a handle kept after closing can't by chance refer to a
    // newer one.
    ServiceHandle issue(const std::string& name)
    {
        const ServiceHandle h = m_next++;
        open.insert(h);
        m_names[h] = name;
        return h;
    }
    // m_names keeps closed handles, so membership in the open set has to be checked as well.
    bool isManager(ServiceHandle h) const
    {
        const auto it = m_names.find(h);
        return open.count(h) && it != m_names.end() && it->second.empty();
    }
    // Returns null for a closed handle, a manager handle, or a service deleted in the meantime.
    // The pointer goes into the map and holds until that entry is erased.
    Service* find(ServiceHandle h)
    {
        const auto it = m_names.find(h);
        if (!open.count(h) || it == m_names.end() || it->second.empty())
            return nullptr;
        const auto s = services.find(it->second);
        return s == services.end() ? nullptr : &s->second;
    }

    // Starts well above 0, because 0 means "no handle" for every method that returns one.
    ServiceHandle m_next = 100;
    std::map<ServiceHandle, std::string> m_names;
};

// Written out here instead of taken from task_service, so that names() notices when one of the
// real names changes.
const QString kName = QStringLiteral("TolvaneTaskSvr");
const QString kDisplay = QStringLiteral("岚舟任务服务");
const QString kPath = QStringLiteral("C:\\Program Files\\Bath\\TolvTaskSvr.exe");

// The member order matters: members are built in declaration order, and control is constructed
// from manager and from a callback that writes to lines. The callback captures this, so a Harness
// must stay where it was created and not be copied.
struct Harness {
    FakeServiceManager manager;
    QStringList lines;
    TaskServiceControl control;
    explicit Harness(TaskServiceTexts variant)
        : control(variant, manager, [this](const QString& line) { lines << line; })
    {
    }
};

// Adds one row per text variant. The caller must have declared exactly two columns before, the
// variant and then the list of lines, since values are streamed in column order.
void addBothVariants(const char* name, const QStringList& host, const QStringList& editor)
{
    QTest::newRow((QByteArray(name) + " / host").constData()) << TaskServiceTexts::Host << host;
    QTest::newRow((QByteArray(name) + " / editor").constData()) << TaskServiceTexts::Editor << editor;
}

}  // namespace

// Each test drives a TaskServiceControl in the Host or Editor variant through a fresh Harness.
// Results are judged from three sides: the lines written, the state left in the fake manager, and
// an empty set of open handles.
class TestTaskServiceControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names()
    {
        QCOMPARE(task_service::serviceName(), kName);
        QCOMPARE(task_service::displayName(), kDisplay);
#ifdef Q_OS_WIN
        // Just the file suffix differs between the platforms; the service name and display name
        // are the same on both.
        QCOMPARE(task_service::executableFileName(), QStringLiteral("TolvTaskSvr.exe"));
#else
        QCOMPARE(task_service::executableFileName(), QStringLiteral("TolvTaskSvr"));
#endif
    }

    void stateText_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<int>("state");  // -1: not installed
        QTest::addColumn<QString>("text");

        // The pending states 2, 3, 5 and 6 share one text. 0 and 8 lie outside the known range 1
        // to 7 and read the same as a service that isn't installed.
        const struct {
            int state;
            const char* host;
            const char* editor;
        } rows[] = {
            {1, "[TolvaneTaskSvr] 定时任务停止", "TolvaneTaskSvr停止"},
            {2, "Wait", "Wait"},
            {3, "Wait", "Wait"},
            {4, "[TolvaneTaskSvr] 定时任务运行中...", "TolvaneTaskSvr运行中..."},
            {5, "Wait", "Wait"},
            {6, "Wait", "Wait"},
            {7, "[TolvaneTaskSvr] 定时任务暂停", "TolvaneTaskSvr暂停"},
            {0, "[TolvaneTaskSvr] 定时任务服务未安装", "TolvaneTaskSvr 服务未安装"},
            {8, "[TolvaneTaskSvr] 定时任务服务未安装", "TolvaneTaskSvr 服务未安装"},
            {-1, "[TolvaneTaskSvr] 定时任务服务未安装", "TolvaneTaskSvr 服务未安装"},
        };
        // Each entry yields two rows, so the texts of both variants for one state stand next to
        // each other in the table. The tag names the state, for example "state 4 / editor".
        for (const auto& row : rows) {
            const QByteArray tag = row.state < 0 ? QByteArray("not installed") : "state " + QByteArray::number(row.state);
            QTest::newRow((tag + " / host").constData()) << TaskServiceTexts::Host << row.state << QString::fromUtf8(row.host);
            QTest::newRow((tag + " / editor").constData())
                << TaskServiceTexts::Editor << row.state << QString::fromUtf8(row.editor);
        }
    }
    void stateText()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(int, state);
        QFETCH(QString, text);
        Harness h(variant);
        // The operator[] creates the service on first use. For -1 the map stays empty and
        // openService() finds nothing.
        if (state >= 0)
            h.manager.services[kName.toStdString()].state = std::uint32_t(state);
        QCOMPARE(h.control.ServiceStateText(kName), text);
        // Asking for the state returns its text and leaves the log alone, so it can be repeated
        // without filling it.
        QCOMPARE(h.lines, QStringList());
        QVERIFY(h.manager.open.empty());
    }

    void stateTextWhenNothingAnswers_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<QString>("text");
        QTest::newRow("host") << TaskServiceTexts::Host << QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装");
        QTest::newRow("editor") << TaskServiceTexts::Editor << QStringLiteral("TolvaneTaskSvr 服务未安装");
    }
    void stateTextWhenNothingAnswers()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(QString, text);
        {
            Harness h(variant);  // no service manager for us
            // The service is running in the map, yet without a manager the answer must be the "not
            // installed" text and not an error line.
            h.manager.available = false;
            h.manager.services[kName.toStdString()].state = 4;
            QCOMPARE(h.control.ServiceStateText(kName), text);
            QVERIFY(h.lines.isEmpty());
        }
        {
            Harness h(variant);  // opened, but its status cannot be read
            // The manager and the service open normally here, so this path also has handles to
            // close, which the last check of the block covers.
            h.manager.statusUnreadable = true;
            h.manager.services[kName.toStdString()].state = 4;
            QCOMPARE(h.control.ServiceStateText(kName), text);
            QVERIFY(h.lines.isEmpty());
            QVERIFY(h.manager.open.empty());
        }
    }

    void installFresh_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<QStringList>("lines");
        // Installing writes two lines, one for creating and one for starting, and the order of the
        // list is part of the expectation.
        addBothVariants("created and started",
                        {QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装成功"), QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功")},
                        {QStringLiteral("服务安装成功"), QStringLiteral("服务启动成功")});
    }
    void installFresh()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(QStringList, lines);
        Harness h(variant);
        h.control.InstallAndStartService(kName, kDisplay, kPath);
        QCOMPARE(h.lines, lines);
        // at() would throw for a missing entry, whereas operator[] would create an empty one and
        // hide a failed installation.
        const auto& s = h.manager.services.at(kName.toStdString());
        QCOMPARE(QString::fromStdString(s.displayName), kDisplay);
        QCOMPARE(QString::fromStdString(s.path), kPath);
        QCOMPARE(s.state, 2u);  // start asked for, not waited for
        QVERIFY(h.manager.open.empty());
    }

    void installOverExisting_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<QStringList>("lines");
        addBothVariants("not created, not started",
                        {QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装失败"), QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动失败")},
                        {QStringLiteral("服务安装失败"), QStringLiteral("服务启动失败")});
    }
    void installOverExisting()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(QStringList, lines);
        // The outcome must not depend on whether the existing service is stopped, starting or
        // running.
        for (std::uint32_t state : {1u, 2u, 4u}) {
            Harness h(variant);
            // The odd display name and path make any overwriting visible. createService() returns
            // 0 for the taken name, and with no handle the start is reported as failed too.
            h.manager.services[kName.toStdString()] = {state, "old", "old.exe"};
            h.control.InstallAndStartService(kName, kDisplay, kPath);
            QCOMPARE(h.lines, lines);
            // Never opened: the registration and its state stay as they were.
            const auto& s = h.manager.services.at(kName.toStdString());
            QCOMPARE(s.state, state);
            QCOMPARE(s.path, std::string("old.exe"));
            QVERIFY(std::find(h.manager.calls.begin(), h.manager.calls.end(), "openService") == h.manager.calls.end());
            QVERIFY(h.manager.open.empty());
        }
    }

    void createdButStartRefused_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<QStringList>("lines");
        addBothVariants("created, not started",
                        {QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装成功"), QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动失败")},
                        {QStringLiteral("服务安装成功"), QStringLiteral("服务启动失败")});
    }
    void createdButStartRefused()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(QStringList, lines);
        Harness h(variant);
        // Creation succeeds and just the start is refused, so the first line reports success and
        // the second failure.
        h.manager.refuseStarts = true;
        h.control.InstallAndStartService(kName, kDisplay, kPath);
        QCOMPARE(h.lines, lines);
        // at() also proves that the service is still registered: a failed start doesn't undo the
        // installation.
        QCOMPARE(h.manager.services.at(kName.toStdString()).state, 1u);
        QVERIFY(h.manager.open.empty());
    }

    void stopAndRemove_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<int>("state");  // -1: not installed
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("remains");

        // For a running service the state goes from 4 to 3 and the entry is then deleted, without
        // waiting for state 1.
        const QStringList hostRunning{QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止"),
                                      QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务成功")};
        const QStringList editorRunning{QStringLiteral("TolvaneTaskSvr 服务已停止"), QStringLiteral("TolvaneTaskSvr 卸载服务成功")};
        QTest::newRow("running / host") << TaskServiceTexts::Host << 4 << hostRunning << false;
        QTest::newRow("running / editor") << TaskServiceTexts::Editor << 4 << editorRunning << false;
        // Stopping a stopped service fails and is reported, but removal continues and succeeds.
        // The failure to stop must not keep the service installed.
        QTest::newRow("stopped / host")
            << TaskServiceTexts::Host << 1
            << QStringList{QStringLiteral("[TolvaneTaskSvr] 停止定时任务服务失败，代码：0"),
                           QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务成功")}
            << false;
        QTest::newRow("stopped / editor") << TaskServiceTexts::Editor << 1
                                          << QStringList{QStringLiteral("TolvaneTaskSvr 停止服务失败，代码：0"),
                                                         QStringLiteral("TolvaneTaskSvr 卸载服务成功")}
                                          << false;
        // With nothing to open, both steps are reported as failed, rather than ending after the
        // first line.
        QTest::newRow("not installed / host")
            << TaskServiceTexts::Host << -1
            << QStringList{QStringLiteral("[TolvaneTaskSvr] 停止定时任务服务失败，代码：0"),
                           QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务失败，代码：0")}
            << false;
        QTest::newRow("not installed / editor") << TaskServiceTexts::Editor << -1
                                                << QStringList{QStringLiteral("TolvaneTaskSvr 停止服务失败，代码：0"),
                                                               QStringLiteral("TolvaneTaskSvr 卸载服务失败，代码：0")}
                                                << false;
    }
    void stopAndRemove()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(int, state);
        QFETCH(QStringList, lines);
        QFETCH(bool, remains);
        Harness h(variant);
        if (state >= 0)
            h.manager.services[kName.toStdString()].state = std::uint32_t(state);
        h.control.StopAndRemoveService(kName);
        QCOMPARE(h.lines, lines);
        // Compares presence in the map with the expected column, independently of what the lines
        // claim.
        QCOMPARE(h.manager.services.count(kName.toStdString()) == 1, remains);
        QVERIFY(h.manager.open.empty());
    }

    // Windows: a task service the installer registered is started, stopped and queried, never
    // registered over or deleted; the line that says so comes once.
    void registeredByTheInstaller_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<QStringList>("lines");
        addBothVariants("started, stopped, kept",
                        {QStringLiteral("[TolvaneTaskSvr] 定时任务服务由安装程序注册（C:\\Program Files\\bathsrv）："
                                        "只启动、停止和查询，不在此安装或卸载"),
                         QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功"),
                         QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止")},
                        {QStringLiteral("TolvaneTaskSvr 服务由安装程序注册（C:\\Program Files\\bathsrv）："
                                        "只启动、停止和查询，不在此安装或卸载"),
                         QStringLiteral("服务启动成功"), QStringLiteral("TolvaneTaskSvr 服务已停止")});
    }
    void registeredByTheInstaller()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(QStringList, lines);
        Harness h(variant);
        // The path carries its own quotation marks because it contains a blank. Its exact text is
        // compared at the end to show that the registration wasn't rewritten.
        h.manager.services[kName.toStdString()] = {1, "岚舟任务服务", "\"C:\\Program Files\\bathsrv\\TolvTaskSvr.exe\""};
        // The folder given here is the one the expected first line names in brackets.
        h.manager.registered = {platform::ServiceRegistration::Kind::Packaged, "C:\\Program Files\\bathsrv", true};
        QVERIFY(h.control.isPackagedService(kName));
        // For a packaged service this call means "start" alone. The handle can't come from
        // createService(), which the check of calls below rules out.
        h.control.InstallAndStartService(kName, kDisplay, kPath);
        QCOMPARE(h.manager.services.at(kName.toStdString()).state, 2u);
        // The fake leaves the service at 2 after a start, so the move to running is made by hand
        // before the stop is tested.
        h.manager.services.at(kName.toStdString()).state = 4;
        // Here just the stop is carried out, and no line about removal is expected after it.
        h.control.StopAndRemoveService(kName);
        QCOMPARE(h.lines, lines);
        QCOMPARE(h.manager.services.at(kName.toStdString()).path,
                 std::string("\"C:\\Program Files\\bathsrv\\TolvTaskSvr.exe\""));
        // The call list shows that creating was not even attempted; unchanged entries alone would
        // also result from an attempt that failed.
        QVERIFY(std::find(h.manager.calls.begin(), h.manager.calls.end(), "createService") == h.manager.calls.end());
        QVERIFY(std::find(h.manager.calls.begin(), h.manager.calls.end(), "deleteService") == h.manager.calls.end());
        QVERIFY(h.manager.open.empty());
    }

    // Windows, a standard user: registering needs an administrator. One line says so (the one
    // the tray program's window shows as a notice), the attempt fails as the Parts' lines say,
    // and starting, stopping and querying go on.
    void registeringNeedsAnAdministrator_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<QStringList>("lines");
        addBothVariants("refused",
                        {QStringLiteral("[TolvaneTaskSvr] 定时任务服务无法在此安装或卸载：服务控制管理器拒绝了，"
                                        "需要管理员权限（安装程序会注册它）；启动、停止和查询照常"),
                         QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装失败"), QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动失败"),
                         QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装失败"), QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动失败")},
                        {QStringLiteral("TolvaneTaskSvr 服务无法在此安装或卸载：服务控制管理器拒绝了，"
                                        "需要管理员权限（安装程序会注册它）；启动、停止和查询照常"),
                         QStringLiteral("服务安装失败"), QStringLiteral("服务启动失败"), QStringLiteral("服务安装失败"),
                         QStringLiteral("服务启动失败")});
    }
    void registeringNeedsAnAdministrator()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(QStringList, lines);
        Harness h(variant);
        // Both settings are needed: this one makes createService() return 0, and the registration
        // below supplies the reason for the notice.
        h.manager.refuseCreation = true;
        h.manager.registered = {platform::ServiceRegistration::Kind::NoRights, "服务控制管理器", true};
        h.control.InstallAndStartService(kName, kDisplay, kPath);
        // The second attempt shows that the notice comes once while the failures repeat: one
        // notice plus two lines for each of two attempts makes the five expected lines.
        h.control.InstallAndStartService(kName, kDisplay, kPath);
        QCOMPARE(h.lines, lines);
        QVERIFY(h.manager.services.empty());
        QVERIFY(h.manager.open.empty());
    }

    void noServiceManagerWritesNothing_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::newRow("host") << TaskServiceTexts::Host;
        QTest::newRow("editor") << TaskServiceTexts::Editor;
    }
    void noServiceManagerWritesNothing()
    {
        QFETCH(TaskServiceTexts, variant);
        Harness h(variant);
        h.manager.available = false;
        h.control.InstallAndStartService(kName, kDisplay, kPath);
        h.control.StopAndRemoveService(kName);
        QCOMPARE(h.lines, QStringList());
        QVERIFY(h.manager.services.empty());
        // Exactly one openManager per operation and nothing else. No closeHandle may appear,
        // because the 0 returned is no handle and closing it would raise in the fake.
        QCOMPARE(h.manager.calls, (std::vector<std::string>{"openManager", "openManager"}));
    }

    void errorsRaisedInside_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("throwIn");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("result");

        // Shortens a row to its tag, variant, operation, failing call and lines. The result is
        // left empty for operations that return no text.
        const auto row = [](const char* tag, TaskServiceTexts v, const char* op, const char* call, QStringList lines,
                            QString result = {}) {
            QTest::newRow(tag) << v << QString::fromLatin1(op) << QString::fromLatin1(call) << lines << result;
        };
        using T = TaskServiceTexts;
        // In this message the display name comes first, while the lines about removal and state
        // begin with the service name.
        row("install, manager / host", T::Host, "install", "openManager",
            {QStringLiteral("岚舟任务服务 定时任务服务启动失败！原因：拒绝访问。")});
        row("install, manager / editor", T::Editor, "install", "openManager",
            {QStringLiteral("岚舟任务服务服务启动失败！原因：拒绝访问。")});
        // Creation had already succeeded when the start raised, so its line stays in front of the
        // error.
        row("install, start / host", T::Host, "install", "startService",
            {QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装成功"), QStringLiteral("岚舟任务服务 定时任务服务启动失败！原因：拒绝访问。")});
        row("remove, open / host", T::Host, "remove", "openService",
            {QStringLiteral("[TolvaneTaskSvr] 定时任务服务卸载失败！原因：拒绝访问。")});
        // The stop line was already written when deleting raised. The operation ends there with
        // one error line that carries the exception's text.
        row("remove, delete / editor", T::Editor, "remove", "deleteService",
            {QStringLiteral("TolvaneTaskSvr 服务已停止"), QStringLiteral("TolvaneTaskSvr 服务卸载失败！原因：拒绝访问。")});
        // A query that raises does both: it writes an error line and still returns the "not
        // installed" text, so the caller gets something to show.
        row("state, query / host", T::Host, "state", "queryState",
            {QStringLiteral("[TolvaneTaskSvr] 定时任务服务状态查询失败！原因：拒绝访问。")},
            QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装"));
        row("state, query / editor", T::Editor, "state", "queryState",
            {QStringLiteral("TolvaneTaskSvr 服务状态查询失败！原因：拒绝访问。")}, QStringLiteral("TolvaneTaskSvr 服务未安装"));
    }
    void errorsRaisedInside()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(QString, operation);
        QFETCH(QString, throwIn);
        QFETCH(QStringList, lines);
        QFETCH(QString, result);
        Harness h(variant);
        // An installation needs the name to be free, otherwise createService() would return 0 and
        // a throw set for startService() would never be reached. The other operations need a
        // running service to get as far as the failing call.
        if (operation != u"install")
            h.manager.services[kName.toStdString()].state = 4;
        h.manager.throwIn = throwIn.toStdString();
        if (operation == u"install")
            h.control.InstallAndStartService(kName, kDisplay, kPath);
        else if (operation == u"remove")
            h.control.StopAndRemoveService(kName);
        else
            QCOMPARE(h.control.ServiceStateText(kName), result);
        QCOMPARE(h.lines, lines);
        // The fake raises before it issues or changes anything, so what could be left open are the
        // handles from earlier calls, and these must be closed although an exception is under way.
        QVERIFY(h.manager.open.empty());  // closed on the way out
    }

    // A service switched off by the administrator is told apart from one merely stopped; the
    // first finding says why, later ones are silent.
    void disabled_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<int>("kind");  // -1: setting unreadable, -2: not installed
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<QStringList>("lines");
        using Kind = platform::StartSetting::Kind;
        // A null text means that no line is expected. Both "disabled" and "masked" have the kind
        // Disabled and differ just in the word, which is repeated in the line.
        const struct {
            const char* tag;
            int kind;
            const char* word;
            bool disabled;
            const char* host;
            const char* editor;
        } rows[] = {
            {"disabled", int(Kind::Disabled), "disabled", true, "[TolvaneTaskSvr] 定时任务服务已被管理员停用（disabled），不由本程序启动",
             "TolvaneTaskSvr 服务已被管理员停用（disabled）"},
            {"masked", int(Kind::Disabled), "masked", true, "[TolvaneTaskSvr] 定时任务服务已被管理员停用（masked），不由本程序启动",
             "TolvaneTaskSvr 服务已被管理员停用（masked）"},
            {"automatic", int(Kind::Automatic), "enabled", false, nullptr, nullptr},
            {"on demand", int(Kind::OnDemand), "manual", false, nullptr, nullptr},
            {"unreadable", -1, "", false, nullptr, nullptr},
            {"not installed", -2, "", false, nullptr, nullptr},
        };
        for (const auto& row : rows) {
            // Turns a null text into an empty list, so that fromUtf8() isn't used on rows without
            // a line.
            const auto lines = [](const char* line) { return line ? QStringList{QString::fromUtf8(line)} : QStringList(); };
            QTest::newRow((QByteArray(row.tag) + " / host").constData())
                << TaskServiceTexts::Host << row.kind << QString::fromLatin1(row.word) << row.disabled << lines(row.host);
            QTest::newRow((QByteArray(row.tag) + " / editor").constData())
                << TaskServiceTexts::Editor << row.kind << QString::fromLatin1(row.word) << row.disabled << lines(row.editor);
        }
    }
    void disabled()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(int, kind);
        QFETCH(QString, word);
        QFETCH(bool, disabled);
        QFETCH(QStringList, lines);
        Harness h(variant);
        if (kind != -2) {
            // For -1 the service is created without a start setting: it can be opened, but
            // queryStartSetting() fails. For -2 it doesn't exist at all.
            auto& service = h.manager.services[kName.toStdString()];
            if (kind >= 0)
                service.start = platform::StartSetting{platform::StartSetting::Kind(kind), word.toStdString()};
        }
        const auto setting = h.control.startSetting(kName);
        // Unreadable and not installed both come back as no value, so the caller can't tell them
        // apart here.
        QCOMPARE(setting.has_value(), kind >= 0);
        if (setting) {
            QCOMPARE(int(setting->kind), kind);
            QCOMPARE(QString::fromStdString(setting->word), word);
        }
        QCOMPARE(h.lines, QStringList());  // asking alone writes nothing
        // Asked twice on purpose: the answer must stay the same while the line is written the
        // first time only.
        QCOMPARE(h.control.isDisabled(kName), disabled);
        QCOMPARE(h.control.isDisabled(kName), disabled);
        QCOMPARE(h.lines, lines);
        QVERIFY(h.manager.open.empty());
    }

    void startSettingWhenNothingAnswers()
    {
        Harness h(TaskServiceTexts::Host);
        // The service really is disabled in the fake, so a "not disabled" answer below comes from
        // the failed query alone.
        h.manager.services[kName.toStdString()].start = platform::StartSetting{platform::StartSetting::Kind::Disabled, "disabled"};
        h.manager.available = false;
        QVERIFY(!h.control.startSetting(kName));
        QVERIFY(!h.control.isDisabled(kName));
        h.manager.available = true;
        // An exception from this query is swallowed without a line, in contrast to one raised
        // while querying the state, which is reported.
        h.manager.throwIn = "queryStartSetting";
        QVERIFY(!h.control.startSetting(kName));
        QVERIFY(!h.control.isDisabled(kName));
        QCOMPARE(h.lines, QStringList());
        QVERIFY(h.manager.open.empty());
    }

    void namesPassedAsGiven()
    {
        Harness h(TaskServiceTexts::Editor);
        h.manager.services["TolvaneTaskSvr"].state = 4;
        // The editor's "查询状态" passes the box text as typed: with blanks it names no service.
        QCOMPARE(h.control.ServiceStateText(QStringLiteral(" TolvaneTaskSvr")), QStringLiteral(" TolvaneTaskSvr 服务未安装"));
        // The exact name finds the running service, which shows that the result above came from
        // the leading blank and not from the setup.
        QCOMPARE(h.control.ServiceStateText(QStringLiteral("TolvaneTaskSvr")), QStringLiteral("TolvaneTaskSvr运行中..."));
    }

    // This machine's own service manager. Without systemd (containers, build machines) the task
    // service reads as not installed and the operations leave no lines.
    void systemServiceManager_data()
    {
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<QString>("text");
        QTest::newRow("host") << TaskServiceTexts::Host << QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装");
        QTest::newRow("editor") << TaskServiceTexts::Editor << QStringLiteral("TolvaneTaskSvr 服务未安装");
    }
    void systemServiceManager()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(QString, text);
#ifdef Q_OS_LINUX
        // This directory exists when systemd is the running init system. The test would then
        // register a real service, so it is skipped.
        if (QFileInfo(QStringLiteral("/run/systemd/system")).isDir())
            QSKIP("systemd runs here: installing a service would change this machine");
#else
        // QSKIP returns from the test function, so on other systems the calls below are compiled
        // but not run.
        QSKIP("only where no service manager can be reached");
#endif
        const auto manager = platform::createSystemServiceManager();
        // Confirms the precondition first: the real manager must report 0, or the empty list of
        // lines at the end would mean nothing.
        QCOMPARE(manager->openManager(), ServiceHandle(0));
        QStringList lines;
        TaskServiceControl control(variant, *manager, [&](const QString& line) { lines << line; });
        QCOMPARE(control.ServiceStateText(task_service::serviceName()), text);
        // The path names a file in the temporary folder that the test never creates. That is
        // enough, because without a manager no registration takes place.
        control.InstallAndStartService(task_service::serviceName(), task_service::displayName(),
                                       QDir::temp().filePath(task_service::executableFileName()));
        control.StopAndRemoveService(task_service::serviceName());
        QCOMPARE(lines, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestTaskServiceControl)
#include "tst_task_service_control.moc"
