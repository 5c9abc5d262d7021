#pragma once

// A Windows object's access list, read back in the forms the tests write their expectations in.

#include <windows.h>

#include <optional>
#include <string>

namespace bathsrv::wintest {

// The DACL of a kernel object (mutex, pipe, section...) as SDDL text; "(unreadable)" or
// "(unconvertible)" when it cannot be had.
std::string daclOf(HANDLE kernelObject);

// The entries of `dacl`, one "allow|deny SID 0xMASK" a line (mask in upper-case hex, "other" for
// an entry of any other kind); nothing when an entry cannot be read.
std::optional<std::string> daclEntries(PACL dacl);

}  // namespace bathsrv::wintest
