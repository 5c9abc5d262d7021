#pragma once

#include <QString>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>

#include <cstring>
#include <vector>

namespace bathsrv::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the wide ODBC calls must speak UTF-16");

// A text as the wide ODBC calls take it, terminated.
inline std::vector<SQLWCHAR> toWide(const QString& text)
{
    std::vector<SQLWCHAR> wide(size_t(text.size()) + 1, SQLWCHAR(0));
    if (!text.isEmpty())
        std::memcpy(wide.data(), text.utf16(), size_t(text.size()) * sizeof(SQLWCHAR));
    return wide;
}

inline QString fromWide(const void* data, qsizetype units)
{
    if (units <= 0)
        return {};
    QString text(units, Qt::Uninitialized);
    std::memcpy(text.data(), data, size_t(units) * sizeof(SQLWCHAR));
    return text;
}

// The characters a driver says it wrote, never more than the buffer (less its terminator) holds.
inline qsizetype unitsWithin(SQLSMALLINT reported, size_t bufferUnits)
{
    const qsizetype most = qsizetype(bufferUnits) - 1;
    return reported < 0 ? 0 : (qsizetype(reported) > most ? most : qsizetype(reported));
}

}  // namespace bathsrv::odbc
