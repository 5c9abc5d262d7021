/*
 * Builds a key from a statement's column names and looks it up among a few kept lists, so repeated
 * queries share one QStringList instead of decoding the names again.
 */
#include "db/sqlite/column_name_cache.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace bathsrv {

// The reference points into m_entries, and the next call may change what it refers to, so copy the
// list first.
const QStringList& ColumnNameCache::namesOf(sqlite3_stmt* stmt)
{
    const int count = sqlite3_column_count(stmt);
    m_key.clear();
    for (int c = 0; c < count; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        m_key.append(name ? name : "");
        // The NUL keeps "ab", "c" apart from "a", "bc".
        m_key.push_back('\0');
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].key == m_key) {
            if (i > 0)
                std::swap(m_entries[i], m_entries[0]);
            return m_entries[0].names;
        }
    }
    Entry entry{m_key, {}};
    entry.names.reserve(count);
    const char* next = m_key.data();
    for (int c = 0; c < count; ++c) {
        const std::size_t size = std::strlen(next);
        entry.names << QString::fromUtf8(next, qsizetype(size));
        next += size + 1;
    }
    if (m_entries.size() == kEntries)
        m_entries.pop_back();
    m_entries.insert(m_entries.begin(), std::move(entry));
    return m_entries[0].names;
}

}  // namespace bathsrv
