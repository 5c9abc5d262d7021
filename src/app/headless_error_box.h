#pragma once

#include "shared/error_box.h"

#include <functional>

namespace bathsrv {

// Error "box" of a run without windows: the text goes to stderr as one line, and to the
// service log when one is attached.
class HeadlessErrorBox final : public ErrorBox {
public:
    HeadlessErrorBox() = default;
    explicit HeadlessErrorBox(std::function<void(const QString&)> log) : m_log(std::move(log)) {}

    void show(const QString& text, const QString& caption = {}) override;

private:
    std::function<void(const QString&)> m_log;
};

}  // namespace bathsrv
