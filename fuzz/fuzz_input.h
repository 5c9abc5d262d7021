#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bathsrv::fuzz {

// Hands out pieces of one fuzzer input from the front. Every read succeeds: past the end it
// gives zeros and empty pieces, so any input, however short, drives a whole run.
class FuzzInput final {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }

    std::uint8_t byte()
    {
        return m_pos < m_size ? m_data[m_pos++] : 0;
    }

    template <typename T>
    T integral()
    {
        T value{};
        unsigned char raw[sizeof(T)] = {};
        for (unsigned char& b : raw)
            b = byte();
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

    // Bytes up to (not including) the next `separator`, or up to the end; the separator is used up.
    QByteArray until(char separator)
    {
        const std::size_t start = m_pos;
        while (m_pos < m_size && char(m_data[m_pos]) != separator)
            ++m_pos;
        QByteArray piece(reinterpret_cast<const char*>(m_data + start), qsizetype(m_pos - start));
        if (m_pos < m_size)
            ++m_pos;
        return piece;
    }

    // Everything not yet read.
    QByteArray rest()
    {
        QByteArray piece(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(m_size - m_pos));
        m_pos = m_size;
        return piece;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A broken promise of the code under test: reported like a crash, so the fuzzer keeps the input.
[[noreturn]] inline void broken(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what)
{
    if (!condition)
        broken(what);
}

}  // namespace bathsrv::fuzz
