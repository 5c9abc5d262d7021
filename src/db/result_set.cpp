#include "db/result_set.h"

#include "shared/failure.h"

#include <bit>
#include <limits>
#include <stdexcept>

namespace bathsrv {

int ResultSet::columnIndex(QStringView name) const
{
    // Rows joined from two tables carry some sixty columns and a reader asks for most of them,
    // so the cheap tests come first: names of another length never match, and the names asked
    // for are usually written exactly as the database returns them.
    // Many names share their length and their first letters ("fa_name", "fa_type"), so the last
    // letter, folded when it is ASCII, rules most of them out before a full comparison.
    const qsizetype length = name.size();
    if (length == 0)
        return int(columns.indexOf(QString()));
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    const char16_t last = name.back().unicode();
    const bool lastIsAscii = last < 0x80;
    const char16_t lastFolded = fold(last);
    for (int i = 0; i < columns.size(); ++i) {
        const QString& column = columns[i];
        if (column.size() != length)
            continue;
        const char16_t end = column.back().unicode();
        if (lastIsAscii && end < 0x80 && fold(end) != lastFolded)
            continue;
        if (QStringView(column) == name || QStringView(column).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

SqlValue ResultSet::value(std::size_t row, std::size_t column) const
{
    const Cell& cell = m_cells[row * std::size_t(columns.size()) + column];
    switch (cell.kind) {
    case Kind::Null: return SqlValue::null();
    case Kind::Integer: return SqlValue::integer(cell.payload);
    case Kind::Float: return SqlValue::floating(std::bit_cast<double>(cell.payload));
    case Kind::Utf8:
        return SqlValue::text(QString::fromUtf8(m_text.data() + cell.payload, qsizetype(cell.size)));
    case Kind::Owned: return m_owned[std::size_t(cell.payload)];
    }
    return SqlValue::null();
}

void ResultSet::appendFloat(double v)
{
    m_cells.push_back({Kind::Float, 0, std::bit_cast<std::int64_t>(v)});
}

void ResultSet::appendUtf8(const char* bytes, std::size_t size)
{
    // Longer texts than this are no column of this system's; they are kept whole all the same.
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        append(SqlValue::text(QString::fromUtf8(bytes, qsizetype(size))));
        return;
    }
    m_cells.push_back({Kind::Utf8, std::uint32_t(size), std::int64_t(m_text.size())});
    m_text.append(bytes, size);
}

void ResultSet::append(SqlValue v)
{
    m_cells.push_back({Kind::Owned, 0, std::int64_t(m_owned.size())});
    m_owned.push_back(std::move(v));
}

void ResultSet::appendRow(std::vector<SqlValue> values)
{
    if (values.size() != std::size_t(columns.size()))
        throw Failure(QStringLiteral("A row of %1 values for %2 columns").arg(values.size()).arg(columns.size()));
    for (SqlValue& v : values)
        append(std::move(v));
}

SqlValue ResultSet::Row::at(std::size_t column) const
{
    if (column >= size())
        throw std::out_of_range("result column out of range");
    return m_set->value(m_index, column);
}

ResultSet::Row ResultSet::Rows::at(std::size_t row) const
{
    if (row >= size())
        throw std::out_of_range("result row out of range");
    return Row(*m_set, row);
}

}  // namespace bathsrv
