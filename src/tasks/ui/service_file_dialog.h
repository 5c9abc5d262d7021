#pragma once

#include <QString>

class QWidget;

namespace bathsrv {

// Asks the user for the task service's executable, starting in `startFolder`. Windows offers
// "执行文件(*.exe)"; elsewhere any executable file. Returns the full path, or an empty text
// when the user cancels.
QString pickServiceExecutable(QWidget* parent, const QString& startFolder);

}  // namespace bathsrv
