#pragma once

#include <QIcon>
#include <QPixmap>

namespace bathsrv::artwork {

// The program's pictures, drawn in code so that they scale cleanly to any size and need no
// files beside the executable. Every call draws afresh; callers keep what they use.

// The application's icon (window, notification area): a tub with steam on a rounded tile,
// at 16, 24, 32, 48 and 64 pixels.
QIcon applicationIcon();
// The same icon with a red warning badge: the service needs attention.
QIcon warningIcon();
// The emblem at the right end of the title panel (img_Log): a drop over waves.
QPixmap logo(int size = 64);
// The heading picture of the service log (Image3): a monitor with a link light.
QPixmap monitor(int size = 32);
// Menu pictures: a window (show the user interface) and a power sign (exit).
QIcon showWindowIcon();
QIcon exitIcon();

}  // namespace bathsrv::artwork
