#pragma once

#include <cstdint>

namespace bathsrv::platform {

// Makes `owner` the owner window of the top-level window `window` (both native handles of this
// process, as plain values). A window owned so stays above its owner, and Windows keeps, for the
// owner, the last of its owned windows that was active: what a later start brings to the
// foreground (the main window, or a modal dialog open on it). The owned window keeps a taskbar
// button of its own while it is shown, and keeps the owner each time it is shown again, also
// when the toolkit that shows it sets another owner first. True when done.
// Linux: windows have no owners of this kind; does nothing and answers false.
bool setWindowOwner(std::uintptr_t window, std::uintptr_t owner);

}  // namespace bathsrv::platform
