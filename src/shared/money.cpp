/*
 * Works on amounts as whole counts of units, kScale to one, with 128-bit intermediates so that
 * digits survive until the final rounding. Text, products and SQL output round ties to even
 * through divideHalfEven, while fromDouble rounds ties away from zero.
 */
#include "shared/money.h"

#include <cmath>
#include <limits>

namespace bathsrv {

namespace {

// GCC and Clang extension; plain 64-bit products of two amounts can overflow.
__extension__ typedef __int128 Int128;

// Divides by a positive divisor, rounding to nearest with ties to even.
Int128 divideHalfEven(Int128 value, Int128 divisor)
{
    const bool negative = value < 0;
    const Int128 magnitude = negative ? -value : value;
    Int128 q = magnitude / divisor;
    const Int128 r = magnitude % divisor;
    // Rounding the magnitude treats both signs alike: 25 / 10 is a tie and stays at the even 2, 35
    // / 10 goes up to 4.
    if (r * 2 > divisor || (r * 2 == divisor && (q % 2) == 1))
        ++q;
    return negative ? -q : q;
}

bool fits(Int128 v)
{
    return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

}  // namespace

std::optional<Money> Money::fromDouble(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 9.0e14)
        return std::nullopt;
    return Money(std::llround(value * double(kScale)));
}

std::optional<Money> Money::parse(QStringView text)
{
    QStringView t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (t.front() == u'-' || t.front() == u'+') {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    Int128 whole = 0, frac = 0, fracScale = 1;
    bool seenPoint = false, seenDigit = false;
    for (QChar c : t) {
        if (c == u'.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (!c.isDigit() || c.unicode() > 127)
            return std::nullopt;
        seenDigit = true;
        const int d = c.digitValue();
        if (!seenPoint) {
            whole = whole * 10 + d;
            // Tested after each digit, so the 128-bit value cannot overflow however long the text
            // is.
            if (whole > std::numeric_limits<std::int64_t>::max())
                return std::nullopt;
        } else if (fracScale < Int128(1'000'000'000'000'000'000)) {
            // Eighteen fraction digits count; later ones must still be digits but no longer change
            // the value.
            frac = frac * 10 + d;
            fracScale *= 10;
        }
    }
    // Catches a lone sign or point; "5." and ".5" both pass.
    if (!seenDigit)
        return std::nullopt;
    Int128 units = whole * kScale + divideHalfEven(frac * kScale, fracScale);
    if (negative)
        units = -units;
    // Tested after the sign is applied, because the lowest 64-bit value has no positive
    // counterpart.
    if (!fits(units))
        return std::nullopt;
    return Money(std::int64_t(units));
}

Money Money::times(Money other) const
{
    const Int128 product = Int128(m_units) * other.m_units;
    // The product carries kScale twice, so one division brings it back to units.
    return Money(std::int64_t(divideHalfEven(product, kScale)));
}

QString Money::toSqlText() const
{
    const Int128 cents = divideHalfEven(m_units, kScale / 100);
    // The sign comes from the rounded cents, so a small negative amount that rounds to zero prints
    // "0.00" without a minus.
    const bool negative = cents < 0;
    const Int128 magnitude = negative ? -cents : cents;
    const auto whole = std::int64_t(magnitude / 100);
    const auto hundredths = int(magnitude % 100);
    return QString::asprintf("%s%lld.%02d", negative ? "-" : "", static_cast<long long>(whole), hundredths);
}

}  // namespace bathsrv
