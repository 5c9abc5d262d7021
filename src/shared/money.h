#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

namespace bathsrv {

// Fixed-point amount with four decimals: an integer count of ten-thousandths.
class Money final {
public:
    static constexpr std::int64_t kScale = 10'000;

    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t tenThousandths) { return Money(tenThousandths); }
    static constexpr Money fromWhole(std::int64_t whole) { return Money(whole * kScale); }
    // Nearest ten-thousandth; nullopt for NaN, infinities and values out of range.
    static std::optional<Money> fromDouble(double value);
    // Exact decimal text such as "150", "-7.625", "0.5000", "1e2" is refused. More than four
    // decimals are rounded to the nearest ten-thousandth, ties to even.
    static std::optional<Money> parse(QStringView text);

    constexpr std::int64_t units() const { return m_units; }
    double toDouble() const { return double(m_units) / double(kScale); }

    // this × other, rounded to the nearest ten-thousandth with ties to even.
    Money times(Money other) const;

    // "#0.00": at least one integer digit, two decimals, rounded to the nearest hundredth
    // with ties to even on the magnitude (7.625 -> 7.62, 7.635 -> 7.64).
    QString toSqlText() const;

    constexpr Money operator+(Money o) const { return Money(m_units + o.m_units); }
    constexpr Money operator-(Money o) const { return Money(m_units - o.m_units); }
    constexpr auto operator<=>(const Money&) const = default;

private:
    constexpr explicit Money(std::int64_t units) : m_units(units) {}
    std::int64_t m_units = 0;
};

}  // namespace bathsrv
