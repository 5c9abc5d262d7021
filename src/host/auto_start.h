#pragma once

#include <QString>

namespace bathsrv {

// Registers `executablePath` to start with the desktop session / Windows, under the entry name
// "brennic_server"; an existing entry is overwritten, so it follows a moved program. Raises
// Failure("Failed to set data for 'brennic_server'") when the entry cannot be written (or the
// path is empty).
void RegisterAutoStart(const QString& executablePath);

}  // namespace bathsrv
