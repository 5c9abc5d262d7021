/*
 * Prints an error under its caption, or the default one, and logs the bare text.
 */
#include "app/headless_error_box.h"

#include "app/console.h"

namespace bathsrv {

void HeadlessErrorBox::show(const QString& text, const QString& caption)
{
    console::err((caption.isEmpty() ? defaultCaption() : caption) + QStringLiteral(": ") + text);
    if (m_log)
        m_log(text);
}

}  // namespace bathsrv
