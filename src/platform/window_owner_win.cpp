#include "platform/window_owner.h"

#include <windows.h>
#include <commctrl.h>

namespace bathsrv::platform {

namespace {

constexpr UINT_PTR kOwnerSubclass = 0x42617468;  // "Bath"

// Window handles carry 32 significant bits, sign-extended in 64-bit processes; a value that
// went through 32 bits (the instance slot's) comes back whole this way.
HWND windowFromValue(std::uintptr_t value)
{
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(value))));
}

bool applyOwner(HWND owned, HWND owner)
{
    if (GetWindow(owned, GW_OWNER) == owner)
        return true;
    // For a top-level window this slot is its owner (SetParent would make it a child window).
    SetLastError(0);
    const LONG_PTR previous = SetWindowLongPtrW(owned, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    if (previous == 0 && GetLastError() != 0)
        return false;
    return GetWindow(owned, GW_OWNER) == owner;
}

// A toolkit that shows the window may first give it the owner it knows of (Qt: its transient
// parent, none). Being shown is announced before the window is activated, and Windows notes
// the activation for the owner it has then: the owner is put back at that moment.
LRESULT CALLBACK keepOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR owner)
{
    if (message == WM_SHOWWINDOW && wParam)
        applyOwner(window, reinterpret_cast<HWND>(owner));
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(window, &keepOwner, kOwnerSubclass);
    return DefSubclassProc(window, message, wParam, lParam);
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
    if (!applyOwner(owned, ownerWindow))
        return false;
    return SetWindowSubclass(owned, &keepOwner, kOwnerSubclass, reinterpret_cast<DWORD_PTR>(ownerWindow)) != FALSE;
}

}  // namespace bathsrv::platform
