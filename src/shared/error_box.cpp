/*
 * Writes an error to stderr as caption, colon and text in the local 8-bit encoding, and flushes it
 * before returning.
 */
#include "shared/error_box.h"

#include <cstdio>

namespace bathsrv {

QString ErrorBox::defaultCaption()
{
    return QStringLiteral("错误");
}

void ConsoleErrorBox::show(const QString& text, const QString& caption)
{
    const QString line = (caption.isEmpty() ? defaultCaption() : caption) + QStringLiteral(": ") + text + QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

}  // namespace bathsrv
