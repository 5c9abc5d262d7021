// The Service Control Manager through the service-manager interface, with a real service built
// beside this program: installed, started, queried, stopped, deleted, the way the service host
// keeps its task service.

#include "check.h"
#include "child_process.h"
#include "host_service_control.h"
#include "platform/service_manager.h"

#include <memory>
#include <string>
#include <vector>

namespace bathsrv::wintest {

namespace {

// The expected texts below and the line lists in the tests spell this name out, as does one wide
// literal in hostStartAndExit; a change here has to be made there too.
constexpr char kName[] = "TolvaneTaskSvr";
constexpr char kDisplayName[] = "岚舟任务服务";
constexpr DWORD kWaitMs = 30'000;

// The three state texts are compared whole with what stateText returns, so a change in wording or
// punctuation fails the checks.
const std::string kNotInstalled = "[TolvaneTaskSvr] 定时任务服务未安装";
const std::string kRunning = "[TolvaneTaskSvr] 定时任务运行中...";
const std::string kStopped = "[TolvaneTaskSvr] 定时任务停止";

using Lines = std::vector<std::string>;

// Lines compared as one text, so that a difference prints whole.
std::string joined(const Lines& lines)
{
    // Each line gets its own newline, so {"a", "b"} becomes "a\nb\n" and differs from the single
    // line "ab". Order counts as well.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string readFile(const std::wstring& path)
{
    // Sharing read, write and delete lets the log be opened while the running service still has it
    // open for writing. A missing file gives an empty text, in which the searches for "running"
    // and "stop" find nothing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// The prefix's own services may still be starting after the prefix was made; a start of ours
// then waits behind them and can time out. Waits until none is pending.
bool servicesSettled()
{
    // This function is polled, so a failure to open the manager just reads as "not settled yet"
    // and is tried again until the caller's time is up.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    if (!manager)
        return false;
    bool settled = true;
    std::vector<BYTE> buffer(64 * 1024);
    DWORD needed = 0;
    DWORD count = 0;
    DWORD resume = 0;
    // The resume value starts at 0 on each call, so each poll lists the services from the
    // beginning. A list too long for the 64 KB buffer makes the call fail, which also counts as
    // not settled.
    if (!EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                               static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr)) {
        settled = false;
    } else {
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) {
            const DWORD state = entries[i].ServiceStatusProcess.dwCurrentState;
            // One service in any of the four transitional states is enough to go on waiting;
            // running, stopped and paused ones are at rest.
            if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_CONTINUE_PENDING
                || state == SERVICE_PAUSE_PENDING)
                settled = false;
        }
    }
    CloseServiceHandle(manager);
    return settled;
}

// The registration as the Service Control Manager keeps it.
struct Registration {
    // Stays false when the service cannot be opened or its configuration cannot be read; the other
    // fields then hold only their defaults.
    bool found = false;
    DWORD type = 0;
    DWORD startType = 0;
    DWORD errorControl = 0;
    std::wstring commandLine;
    std::wstring displayName;
    std::wstring account;
};

// Asks Windows directly instead of going through the service-manager interface, so that what the
// interface registered is checked by an independent reading.
Registration registration(const char* name)
{
    Registration result;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, wide(name).c_str(), SERVICE_QUERY_CONFIG) : nullptr;
    if (service) {
        std::vector<BYTE> buffer(8 * 1024);
        DWORD needed = 0;
        // The structure's string pointers lead into this same buffer, so the texts are copied into
        // the result before the buffer goes out of scope.
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed)) {
            result.found = true;
            result.type = config->dwServiceType;
            result.startType = config->dwStartType;
            result.errorControl = config->dwErrorControl;
            // A null pointer must not reach the wstring assignment, hence the empty text in its
            // place.
            result.commandLine = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
            result.displayName = config->lpDisplayName ? config->lpDisplayName : L"";
            result.account = config->lpServiceStartName ? config->lpServiceStartName : L"";
        }
        CloseServiceHandle(service);
    }
    if (manager)
        CloseServiceHandle(manager);
    return result;
}

// Runs the whole life of one service name as a fixed sequence. The steps share the executable
// path, the log path and the registration in Windows, and each one that installs the service also
// waits until it is gone, because the next one starts from "not installed".
class ServiceTests {
public:
    ServiceTests() : m_manager(platform::createSystemServiceManager()), m_control(*m_manager) {}

    void run()
    {
        note("waiting for the prefix's own services to settle");
        WCHECK(waitUntil(servicesSettled, kWaitMs));
        // Every install below registers this executable, so without the copy there is nothing left
        // to test.
        if (!prepareExecutable())
            return;
        // Has to come before the first test, which expects the service not to be installed.
        removeLeftover();
        installStartQueryStopDelete();
        hostStartAndExit();
        installerRegistration();
        removeWhenNotInstalled();
        refusals();
    }

private:
    // The service executable sits in a folder with a blank, as under "Program Files": started
    // from an unquoted command line, the manager would look for "C:\Program.exe" instead.
    bool prepareExecutable()
    {
        const std::wstring folder = L"C:\\Program Files\\bathsrv test";
        // The result is not looked at because the folder may be there from an earlier run; if it
        // could not be made, the copy below fails and is reported.
        CreateDirectoryW(folder.c_str(), nullptr);
        m_executable = folder + L"\\TolvTaskSvr.exe";
        m_log = m_executable + L".log";
        // Text left by an earlier run would satisfy the searches for "running" and "stop" without
        // the service having run this time.
        DeleteFileW(m_log.c_str());
        // FALSE lets the copy overwrite the executable of an earlier run. The result of the check
        // is passed on, so run() can stop here.
        return WCHECK(CopyFileW((ownFolder() + L"test_service.exe").c_str(), m_executable.c_str(), FALSE));
    }

    void removeLeftover()
    {
        if (!registration(kName).found)
            return;
        note("removing a registration left by an earlier run");
        m_control.stopAndRemove(kName);
        // Takes the lines of this clean-up out of the way, so that the first comparison of lines
        // sees only those of its own install.
        m_control.takeLines();
        WCHECK(waitUntil([&] { return m_control.stateText(kName) == kNotInstalled; }, kWaitMs));
    }

    bool waitForState(const std::string& text)
    {
        std::string last;
        // The lambda keeps the latest text in last as it compares. After a timeout the check below
        // therefore prints the state that was really reached beside the expected one, instead of a
        // bare false.
        const bool reached = waitUntil([&] { return (last = m_control.stateText(kName)) == text; }, kWaitMs);
        if (!reached)
            WCHECK_EQ(last, text);
        return reached;
    }

    void installStartQueryStopDelete()
    {
        note("not installed");
        WCHECK_EQ(m_control.stateText(kName), kNotInstalled);

        note("installed and started");
        m_control.installAndStart(kName, kDisplayName, utf8(m_executable));
        // Both the wording and the order are checked: the install line first, then the start line.
        WCHECK_EQ(joined(m_control.takeLines()),
                  joined({"[TolvaneTaskSvr] 定时任务服务安装成功", "[TolvaneTaskSvr] 定时任务服务启动成功"}));
        // A successful start request does not mean the service is running yet; it passes through a
        // pending state first, so the state is polled.
        WCHECK(waitForState(kRunning));
        WCHECK(readFile(m_log).find("running") != std::string::npos);

        const Registration r = registration(kName);
        WCHECK(r.found);
        WCHECK_EQ(r.type, DWORD(SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS));
        WCHECK_EQ(r.startType, DWORD(SERVICE_AUTO_START));
        WCHECK_EQ(r.errorControl, DWORD(SERVICE_ERROR_IGNORE));
        // The quotes are part of the registered command line. They keep the blanks in the folder
        // name from splitting the path.
        WCHECK_EQ(utf8(r.commandLine), "\"" + utf8(m_executable) + "\"");
        WCHECK_EQ(utf8(r.displayName), std::string(kDisplayName));

        // Needs the service installed, and leaves its start type automatic again. Changing the
        // start type does not stop the running service.
        startSettings();

        note("an existing registration is left alone");
        // The service is still installed and running, so both the install and the start are
        // expected to report failure. The state check after them shows that the running service
        // was not disturbed.
        m_control.installAndStart(kName, kDisplayName, utf8(m_executable));
        WCHECK_EQ(joined(m_control.takeLines()),
                  joined({"[TolvaneTaskSvr] 定时任务服务安装失败", "[TolvaneTaskSvr] 定时任务服务启动失败"}));
        WCHECK_EQ(m_control.stateText(kName), kRunning);

        note("stopped, queried, deleted");
        // From here the steps go through m_manager instead of m_control, so that stop, query and
        // delete are each checked by their own result.
        const platform::ServiceHandle manager = m_manager->openManager();
        const platform::ServiceHandle service = m_manager->openService(manager, kName);
        WCHECK(manager != 0 && service != 0);
        WCHECK(m_manager->stopService(service));
        std::uint32_t state = 0;
        // The stop request returns before the service has ended, hence the polling. A failed query
        // counts as "not yet", and state keeps the last value read for the check that follows.
        WCHECK(waitUntil([&] { return m_manager->queryState(service, state) && state == SERVICE_STOPPED; }, kWaitMs));
        WCHECK_EQ(state, std::uint32_t(SERVICE_STOPPED));
        WCHECK_EQ(m_control.stateText(kName), kStopped);
        WCHECK(readFile(m_log).find("stop") != std::string::npos);
        // Deleting only marks the service; Windows drops the registration once the service has
        // stopped and the last open handle to it is closed. Both handles are therefore closed
        // before the wait for "not installed".
        WCHECK(m_manager->deleteService(service));
        m_manager->closeHandle(service);
        m_manager->closeHandle(manager);
        WCHECK(waitForState(kNotInstalled));
    }

    // The start type as the administrator sets it in the Service Control Manager; a disabled
    // service is the one the host leaves alone.
    void startSettings()
    {
        note("start type: automatic as installed, then as an administrator sets it");
        const platform::ServiceHandle manager = m_manager->openManager();
        const platform::ServiceHandle service = m_manager->openService(manager, kName);
        WCHECK(manager != 0 && service != 0);
        platform::StartSetting setting;
        WCHECK(m_manager->queryStartSetting(service, setting));
        WCHECK_EQ(int(setting.kind), int(platform::StartSetting::Kind::Automatic));
        WCHECK_EQ(setting.word, std::string("automatic"));

        // Each row pairs the Windows start type with the kind and word it must read back as, for
        // example SERVICE_DEMAND_START with OnDemand and "manual". The automatic row comes last so
        // that the service ends up with the setting it was installed with.
        const struct {
            DWORD startType;
            platform::StartSetting::Kind kind;
            const char* word;
        } cases[] = {
            {SERVICE_DISABLED, platform::StartSetting::Kind::Disabled, "disabled"},
            {SERVICE_DEMAND_START, platform::StartSetting::Kind::OnDemand, "manual"},
            {SERVICE_AUTO_START, platform::StartSetting::Kind::Automatic, "automatic"},
        };
        SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        // A second handle, opened straight from Windows with the right to change the
        // configuration, plays the administrator, while the setting is read back through the
        // interface's own handle.
        SC_HANDLE changeable = scm ? OpenServiceW(scm, wide(kName).c_str(), SERVICE_CHANGE_CONFIG) : nullptr;
        WCHECK(changeable != nullptr);
        for (const auto& c : cases) {
            // SERVICE_NO_CHANGE and the null pointers leave the type, error control, command line,
            // account and display name as they are, so only the start type differs between rounds.
            WCHECK(ChangeServiceConfigW(changeable, SERVICE_NO_CHANGE, c.startType, SERVICE_NO_CHANGE, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr));
            // A fresh object each round, so an answer from the round before cannot pass for a new
            // one.
            platform::StartSetting read;
            WCHECK(m_manager->queryStartSetting(service, read));
            WCHECK_EQ(int(read.kind), int(c.kind));
            WCHECK_EQ(read.word, std::string(c.word));
        }
        if (changeable)
            CloseServiceHandle(changeable);
        if (scm)
            CloseServiceHandle(scm);
        m_manager->closeHandle(service);
        m_manager->closeHandle(manager);
    }

    // The host starts the service when its window is shown and, asked to close, stops and
    // deletes it in one go without waiting in between.
    void hostStartAndExit()
    {
        note("host start and exit: stop and delete in one go");
        m_control.installAndStart(kName, kDisplayName, utf8(m_executable));
        WCHECK_EQ(joined(m_control.takeLines()),
                  joined({"[TolvaneTaskSvr] 定时任务服务安装成功", "[TolvaneTaskSvr] 定时任务服务启动成功"}));
        WCHECK(waitForState(kRunning));
        m_control.stopAndRemove(kName);
        // The lines are compared before any waiting: both success messages are due as soon as
        // stopAndRemove returns, even if the registration takes a moment longer to disappear.
        WCHECK_EQ(joined(m_control.takeLines()),
                  joined({"[TolvaneTaskSvr] 定时任务服务已停止", "[TolvaneTaskSvr] 卸载定时任务服务成功"}));
        WCHECK(waitForState(kNotInstalled));

        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        WCHECK(manager != nullptr);
        // Asks Windows itself whether the service is gone. The error code matters because a
        // refused access would return a null handle too.
        WCHECK(OpenServiceW(manager, L"TolvaneTaskSvr", SERVICE_QUERY_STATUS) == nullptr);
        WCHECK_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
        CloseServiceHandle(manager);
    }

    // A service whose program lies in a folder that holds the installer's record (the data
    // folder it names) was registered by the installer: it belongs to the installation, which
    // removes it, not to a run of the program. Without the record it is the program's own.
    void installerRegistration()
    {
        note("registration of a service in an installed folder");
        // Cuts the path at its last backslash, which leaves "C:\Program Files\bathsrv test", the
        // folder where the record is looked for.
        const std::wstring folder = m_executable.substr(0, m_executable.find_last_of(L'\\'));
        const std::wstring record = folder + L"\\installation.ini";
        const platform::ServiceHandle manager = m_manager->openManager();
        WCHECK(manager != 0);
        // Only created, never started, so it can be deleted at the end without a stop. This handle
        // is closed at once, since an open one would hold up that deletion.
        const platform::ServiceHandle created =
            m_manager->createService(manager, kName, kDisplayName, utf8(m_executable));
        WCHECK(created != 0);
        m_manager->closeHandle(created);

        platform::ServiceRegistration r = m_manager->registration(manager, kName);
        WCHECK_EQ(int(r.kind), int(platform::ServiceRegistration::Kind::Own));

        WCHECK(WritePrivateProfileStringW(L"bathsrv", L"DataFolder", L"C:\\ProgramData\\bathsrv test", record.c_str()));
        r = m_manager->registration(manager, kName);
        WCHECK_EQ(int(r.kind), int(platform::ServiceRegistration::Kind::Packaged));
        WCHECK(r.byInstaller);
        // The reported place is the folder of the service's program, not the data folder written
        // in the record.
        WCHECK_EQ(r.where, utf8(folder));
        // A record that names no folder is no record.
        WCHECK(WritePrivateProfileStringW(L"bathsrv", L"DataFolder", L"relative\\folder", record.c_str()));
        WCHECK_EQ(int(m_manager->registration(manager, kName).kind), int(platform::ServiceRegistration::Kind::Own));
        // The folder outlives this run, and a record left in it would make the first check of the
        // next run find an installer's registration where it expects the program's own.
        WCHECK(DeleteFileW(record.c_str()));

        const platform::ServiceHandle service = m_manager->openService(manager, kName);
        WCHECK(m_manager->deleteService(service));
        m_manager->closeHandle(service);
        m_manager->closeHandle(manager);
        WCHECK(waitForState(kNotInstalled));
    }

    void removeWhenNotInstalled()
    {
        note("stop and delete of a service that is not installed");
        // Both steps must be reported as failed, each with code 0; the failed stop does not keep
        // the second line from appearing.
        m_control.stopAndRemove(kName);
        WCHECK_EQ(joined(m_control.takeLines()), joined({"[TolvaneTaskSvr] 停止定时任务服务失败，代码：0",
                                                         "[TolvaneTaskSvr] 卸载定时任务服务失败，代码：0"}));
    }

    // What the interface refuses before any system call, and what the manager refuses.
    void refusals()
    {
        note("refused names and handles");
        const platform::ServiceHandle manager = m_manager->openManager();
        WCHECK(manager != 0);
        // In order: an empty name, both kinds of slash, a control character, two bytes that are
        // not valid UTF-8, and 257 characters, one more than the 256 Windows allows for a service
        // name.
        const std::string refusedNames[] = {"", "bad/name", "bad\\name", "tab\tname", std::string("\xFF\xFE", 2),
                                            std::string(257, 'x')};
        for (const std::string& name : refusedNames) {
            // The manager handle, display name and path are usable here, which leaves the name as
            // the reason for the refusal.
            WCHECK_EQ(m_manager->createService(manager, name, "x", utf8(m_executable)), platform::ServiceHandle(0));
            WCHECK_EQ(m_manager->openService(manager, name), platform::ServiceHandle(0));
        }
        WCHECK_EQ(m_manager->createService(0, kName, kDisplayName, utf8(m_executable)), platform::ServiceHandle(0));
        WCHECK_EQ(m_manager->openService(0, kName), platform::ServiceHandle(0));
        WCHECK(!m_manager->startService(0));
        WCHECK(!m_manager->stopService(0));
        WCHECK(!m_manager->deleteService(0));
        // 99 is no service state, so finding it unchanged shows that a failed query does not write
        // to its output. The "untouched" word below does the same for the start setting.
        std::uint32_t state = 99;
        WCHECK(!m_manager->queryState(0, state));
        WCHECK_EQ(state, std::uint32_t(99));
        platform::StartSetting setting{platform::StartSetting::Kind::OnDemand, "untouched"};
        WCHECK(!m_manager->queryStartSetting(0, setting));
        WCHECK_EQ(setting.word, std::string("untouched"));
        // Closing a zero handle has no result to check; the call only has to return, so callers
        // may close what they failed to open.
        m_manager->closeHandle(0);
        m_manager->closeHandle(manager);
    }

    // Has to stay declared ahead of m_control, which is constructed from *m_manager: members are
    // initialised in the order of declaration and destroyed in reverse.
    std::unique_ptr<platform::ServiceManager> m_manager;
    HostServiceControl m_control;
    std::wstring m_executable;
    std::wstring m_log;
};

}  // namespace

int runServiceManagerTests()
{
    ServiceTests tests;
    tests.run();
    return exitCode();
}

}  // namespace bathsrv::wintest
