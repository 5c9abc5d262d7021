/*
 * Encodes a line as UTF-8, adds the newline, writes both in one call and flushes, for standard
 * output and standard error alike.
 */
#include "app/console.h"

#include <cstdio>

namespace bathsrv::console {

namespace {

void write(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

void out(const QString& line)
{
    write(stdout, line);
}

void err(const QString& line)
{
    write(stderr, line);
}

}  // namespace bathsrv::console
