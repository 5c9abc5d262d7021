#pragma once

#include "shared/error_box.h"

namespace bathsrv {

// Error "box" of a run without windows: the text goes to stderr as one line.
class HeadlessErrorBox final : public ErrorBox {
public:
    void show(const QString& text, const QString& caption = {}) override;
};

}  // namespace bathsrv
