#pragma once

#include <QString>

namespace bathsrv::console {

// One line to stdout or stderr, in UTF-8, flushed at once so it interleaves with the log.
void out(const QString& line);
void err(const QString& line);

}  // namespace bathsrv::console
