#pragma once

#include <QFont>

namespace bathsrv {

// The task editor's font: "新宋体" at 12 pixels, or the nearest the machine has.
QFont taskEditorFont();

}  // namespace bathsrv
