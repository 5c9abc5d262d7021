#include "platform/window_owner.h"

#include <windows.h>

namespace bathsrv::platform {

namespace {

// Window handles carry 32 significant bits, sign-extended in 64-bit processes; a value that
// went through 32 bits (the instance slot's) comes back whole this way.
HWND windowFromValue(std::uintptr_t value)
{
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(value))));
}

}  // namespace

bool setWindowOwner(std::uintptr_t window, std::uintptr_t owner)
{
    const HWND owned = windowFromValue(window);
    const HWND ownerWindow = windowFromValue(owner);
    if (!owned || !ownerWindow || !IsWindow(owned) || !IsWindow(ownerWindow))
        return false;
    // An owned window has no taskbar button unless it asks for one; the owner here is a hidden
    // window, so the button stays with the window the user sees.
    const LONG_PTR extended = GetWindowLongPtrW(owned, GWL_EXSTYLE);
    SetWindowLongPtrW(owned, GWL_EXSTYLE, extended | WS_EX_APPWINDOW);
    // For a top-level window this slot is its owner (SetParent would make it a child window).
    SetLastError(0);
    const LONG_PTR previous = SetWindowLongPtrW(owned, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(ownerWindow));
    if (previous == 0 && GetLastError() != 0)
        return false;
    return GetWindow(owned, GW_OWNER) == ownerWindow;
}

}  // namespace bathsrv::platform
