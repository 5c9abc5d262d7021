#pragma once

#include <QString>

namespace bathsrv {

// Shows an error to the person at the machine: a modal box in the tray program, a line on
// stderr and in the log when headless. An empty caption means "错误".
class ErrorBox {
public:
    virtual ~ErrorBox() = default;
    virtual void show(const QString& text, const QString& caption = {}) = 0;

    static QString defaultCaption() { return QStringLiteral("错误"); }
};

}  // namespace bathsrv
