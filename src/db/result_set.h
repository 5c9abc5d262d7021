#pragma once

#include "db/sql_value.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <deque>
#include <vector>

namespace bathsrv {

// A whole fetched result: column names and every row, held in memory.
//
// Values are kept as the driver handed them (numbers as numbers, text as its UTF-8 bytes) and
// become SqlValues only when read. A billing pass fetches far more than it reads: a segment
// row has some sixty columns, and most page rows are only looked at for their bill code.
class ResultSet final {
public:
    class Row;
    class Rows;

    QStringList columns;

    // Column names match regardless of letter case; the first of equal names wins
    // ("select a.*, b.*" may repeat a name). -1 when there is no such column.
    int columnIndex(QStringView name) const;

    std::size_t rowCount() const { return columns.isEmpty() ? 0 : m_cells.size() / std::size_t(columns.size()); }
    bool isEmpty() const { return rowCount() == 0; }
    // The value at (row, column); both must be in range.
    SqlValue value(std::size_t row, std::size_t column) const;
    Rows rows() const;

    // Filling, one row at a time: a row is complete once it holds a value for every column.
    void appendNull() { m_cells.push_back({Kind::Null, 0, 0}); }
    void appendInteger(std::int64_t v) { m_cells.push_back({Kind::Integer, 0, v}); }
    void appendFloat(double v);
    void appendUtf8(const char* bytes, std::size_t size);
    void append(SqlValue v);
    // A whole row; raises a Failure unless it holds one value per column.
    void appendRow(std::vector<SqlValue> values);

private:
    enum class Kind : std::uint8_t { Null, Integer, Float, Utf8, Owned };
    struct Cell {
        Kind kind;
        std::uint32_t size;    // Utf8: byte count
        std::int64_t payload;  // Integer: the value; Float: its bits; Utf8: offset; Owned: index
    };

    // Row after row. A deque grows in small blocks: a wide row never asks the heap for one
    // large block, for which the allocator first merges every small free block it keeps.
    std::deque<Cell> m_cells;
    std::string m_text;  // the bytes of every Utf8 cell
    std::vector<SqlValue> m_owned;
};

// One row of a ResultSet, read like a vector of values.
class ResultSet::Row {
public:
    Row(const ResultSet& set, std::size_t index) : m_set(&set), m_index(index) {}
    std::size_t size() const { return std::size_t(m_set->columns.size()); }
    bool empty() const { return size() == 0; }
    SqlValue operator[](std::size_t column) const { return m_set->value(m_index, column); }
    // Raises std::out_of_range past the last column.
    SqlValue at(std::size_t column) const;
    SqlValue front() const { return at(0); }
    SqlValue back() const { return at(size() - 1); }

    class Iterator {
    public:
        Iterator(const ResultSet& set, std::size_t row, std::size_t column) : m_set(&set), m_row(row), m_column(column) {}
        SqlValue operator*() const { return m_set->value(m_row, m_column); }
        Iterator& operator++()
        {
            ++m_column;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_column == other.m_column; }

    private:
        const ResultSet* m_set;
        std::size_t m_row;
        std::size_t m_column;
    };
    Iterator begin() const { return Iterator(*m_set, m_index, 0); }
    Iterator end() const { return Iterator(*m_set, m_index, size()); }

private:
    const ResultSet* m_set;
    std::size_t m_index;
};

// Every row of a ResultSet, read like a vector of rows.
class ResultSet::Rows {
public:
    class Iterator {
    public:
        Iterator(const ResultSet& set, std::size_t index) : m_set(&set), m_index(index) {}
        Row operator*() const { return Row(*m_set, m_index); }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

    private:
        const ResultSet* m_set;
        std::size_t m_index;
    };

    explicit Rows(const ResultSet& set) : m_set(&set) {}
    std::size_t size() const { return m_set->rowCount(); }
    bool empty() const { return size() == 0; }
    Row operator[](std::size_t row) const { return Row(*m_set, row); }
    // Raises std::out_of_range past the last row.
    Row at(std::size_t row) const;
    Row front() const { return at(0); }
    Row back() const { return at(size() - 1); }
    Iterator begin() const { return Iterator(*m_set, 0); }
    Iterator end() const { return Iterator(*m_set, size()); }

private:
    const ResultSet* m_set;
};

inline ResultSet::Rows ResultSet::rows() const
{
    return Rows(*this);
}

}  // namespace bathsrv
