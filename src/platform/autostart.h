#pragma once

#include <string>
#include <string_view>

namespace bathsrv::platform {

// What starts with the desktop session (Linux) or with Windows.
struct AutoStartEntry {
    // The entry's name: the registry value name / the .desktop file's base name.
    std::string name;
    // The program's title in UTF-8 (the .desktop file's Name; Windows has no use for it).
    std::string title;
    // Full path of the program, in the system's narrow encoding.
    std::string executablePath;
};

// How a write of the entry ended.
enum class AutoStartWrite {
    Written,
    // The system refused it for want of rights (Windows: the Run key of HKEY_LOCAL_MACHINE is an
    // administrator's); nothing changed.
    NeedsAdministrator,
    // It could not be written for another reason; nothing visible changed.
    Failed,
};

// Writes the entry, replacing an existing one of the same name.
//
// Windows: the string value `name` in the automatic-start key of HKEY_LOCAL_MACHINE
// (SOFTWARE\Microsoft\windows\CurrentVersion\Run, created when missing), data
// runCommand(executablePath).
// Linux: the freedesktop autostart file <name>.desktop, replaced atomically: system-wide in
// the first folder of $XDG_CONFIG_DIRS (default /etc/xdg) + /autostart when this process may
// write there, else in $XDG_CONFIG_HOME (default ~/.config) + /autostart. After a system-wide
// write, an existing user entry of the same name, which would hide it, is rewritten as well.
AutoStartWrite registerAutoStart(const AutoStartEntry& entry);

// Whether the entry is in place already, so that nothing needs writing: Windows, when the Run
// value `name` starts this very program (the same path, quoted or not, in any letter case) —
// as the installer writes it for the installed tray program, which a standard user could not
// write himself. Linux: always false (the desktop entry is rewritten at every start).
bool autoStartIsCurrent(const AutoStartEntry& entry);

// The Run value for a path: quoted when it holds a blank, so that Windows cannot read the
// first words of the path as a program of their own.
inline std::string runCommand(std::string_view executablePath)
{
    if (executablePath.find_first_of(" \t") == std::string_view::npos)
        return std::string(executablePath);
    return "\"" + std::string(executablePath) + "\"";
}

// The Exec value of a desktop entry that runs `executablePath` with no arguments, quoted and
// escaped by the Desktop Entry rules (argument quoting, then string-value escaping).
std::string desktopExecValue(std::string_view executablePath);

}  // namespace bathsrv::platform
