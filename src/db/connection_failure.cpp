/*
 * Recognises lost-connection messages by exact comparison, so a text with anything added does not
 * match.
 */
#include "db/connection_failure.h"

namespace bathsrv {

bool IsConnectionFailureText(const QString& message)
{
    return message == failure_text::connectFailed() || message == failure_text::disconnected()
        || message == failure_text::failedWithStop() || message == failure_text::failed();
}

}  // namespace bathsrv
