#pragma once

#include <QStringList>

#include <string>
#include <vector>

struct sqlite3_stmt;

namespace bathsrv {

// The column names of a prepared statement as a QStringList, shared with the last results that
// had the same names. A billing pass fetches the same few column lists over and over; the
// segment query alone names some sixty columns.
class ColumnNameCache final {
public:
    const QStringList& namesOf(sqlite3_stmt* stmt);

private:
    struct Entry {
        std::string key;  // every name, each followed by a NUL
        QStringList names;
    };
    static constexpr std::size_t kEntries = 8;

    std::vector<Entry> m_entries;  // most recently used first
    std::string m_key;
};

}  // namespace bathsrv
