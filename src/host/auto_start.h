#pragma once

#include <QString>

namespace bathsrv {

// Registers `executablePath` to start with the desktop session / Windows, under the entry name
// "brennic_server"; an existing entry for another path is overwritten, so it follows a moved
// program. On Windows an entry that starts this program already (the installer's) is left as it
// is, as nothing needs writing. Raises Failure("Failed to set data for 'brennic_server'") when
// the entry cannot be written (or the path is empty); when Windows refused it for want of an
// administrator's rights, the message goes on to say so in words (administrator_notice.h).
void RegisterAutoStart(const QString& executablePath);

}  // namespace bathsrv
