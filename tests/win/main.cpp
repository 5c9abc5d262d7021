// The Windows test program: one group of checks per platform layer, chosen by the first
// argument. Exit code 0 when every check of the group passed.

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace bathsrv::wintest {
int runInstanceSlotTests();
int runSlotMember(int argc, wchar_t** argv);
int runOwnerMember(int argc, wchar_t** argv);
int runServiceMember(int argc, wchar_t** argv);
int runInstanceStatusTests();
int runServiceGuardTests();
int runAutoStartTests();
int runServiceManagerTests();
int runLocalAddressTests();
int runStopSignalTests();
int runFileLeaseTests();
int runLeaseMember(int argc, wchar_t** argv);
}  // namespace bathsrv::wintest

int wmain(int argc, wchar_t** argv)
{
    using namespace bathsrv::wintest;
    // With no argument the group is an empty string, which matches no name below and so ends at
    // the usage text.
    const wchar_t* group = argc > 1 ? argv[1] : L"";
    // The four member roles are tested ahead of the printf below, so their output does not start
    // with a group name. They get the whole argument list, argv[1] included, while the test groups
    // take no arguments.
    if (std::wcscmp(group, L"slot-member") == 0)
        return runSlotMember(argc, argv);
    if (std::wcscmp(group, L"owner-member") == 0)
        return runOwnerMember(argc, argv);
    if (std::wcscmp(group, L"lease-member") == 0)
        return runLeaseMember(argc, argv);
    if (std::wcscmp(group, L"service-member") == 0)
        return runServiceMember(argc, argv);
    // Printed before the name is known to be valid: an unknown group shows its own name, then the
    // usage text. %ls is needed because the argument is a wide string.
    std::printf("%ls\n", group);
    if (std::wcscmp(group, L"instance-slot") == 0)
        return runInstanceSlotTests();
    if (std::wcscmp(group, L"instance-status") == 0)
        return runInstanceStatusTests();
    if (std::wcscmp(group, L"service-guard") == 0)
        return runServiceGuardTests();
    if (std::wcscmp(group, L"autostart") == 0)
        return runAutoStartTests();
    if (std::wcscmp(group, L"service-manager") == 0)
        return runServiceManagerTests();
    if (std::wcscmp(group, L"local-address") == 0)
        return runLocalAddressTests();
    if (std::wcscmp(group, L"stop-signals") == 0)
        return runStopSignalTests();
    if (std::wcscmp(group, L"file-lease") == 0)
        return runFileLeaseTests();
    std::printf("usage: win_platform_tests instance-slot|instance-status|service-guard|autostart|service-manager|"
                "local-address|stop-signals|file-lease\n");
    // Reached for a missing or unknown group; being non-zero, it keeps a mistyped name from
    // counting as a passed run.
    return 2;
}
