// Values as a database hands them over, of any type and text, read the way billing reads them:
// the whole billing row snapshot, and each value as money, date-time, integer, flag and text.
//
// Input: for every column of the row, a type byte (high values leave the column out) and the
// value: eight bytes for integers, floats and date-times, text up to a NUL otherwise.

#include "fuzz_input.h"

#include "billing/billing_row.h"
#include "db/query.h"
#include "db/sql_connection.h"
#include "shared/failure.h"

#include <array>
#include <cmath>
#include <cstring>

using namespace bathsrv;
using bathsrv::fuzz::check;

namespace {

constexpr std::array<const char*, 44> kColumns = {
    "LSID", "kd_code", "cp_bmcode", "jf_ksjztime", "jf_zhjztime", "jf_mdflag", "jf_mdtime",
    "fa_name", "fa_type", "fa_dw", "fa_xmcode", "fa_xmname", "fa_cscode", "fa_csname",
    "fa_mdcode", "fa_mdname", "fa_mdcode2", "fa_mdname2", "jb_jbzc", "jb_jbjg", "jb_jzzc",
    "jb_jzjg", "jb_jzzcfz2", "jb_jzzcfz1", "jb_bjflag", "jb_bjffz", "jb_mdflag", "jb_mdjg",
    "jb_mdzc", "jb_mdjf", "jb_mdjffa", "jb_mdjffz", "jb_mdjg2", "jb_mdzc2", "jb_mdjf2",
    "jb_mdjffa2", "jb_mdjffz2", "cs_csjflag", "cs_csbzflag", "cs_cstime", "cs_csjffa",
    "fa_id", "jf_status", "kd_name",
};

// The row set a statement returned; the fetched snapshot is all billing sees of a database.
class FetchedRow final : public SqlConnection {
public:
    explicit FetchedRow(ResultSet result) : m_result(std::move(result)) {}
    void open() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    void execute(const QString&) override {}
    ResultSet query(const QString&) override { return m_result; }
    bool inTransaction() const override { return false; }
    void beginTransaction() override {}
    void commit() override {}
    void rollback() override {}

private:
    ResultSet m_result;
};

// The range the drivers produce date-times in: years 1 to 9999.
constexpr std::int64_t kFirstMs = -693593LL * DayTime::kMsPerDay;
constexpr std::int64_t kEndMs = 2958466LL * DayTime::kMsPerDay;

std::optional<SqlValue> valueFrom(fuzz::FuzzInput& in)
{
    const std::uint8_t type = in.byte();
    if (type >= 0xF0)
        return std::nullopt;
    switch (type % 6) {
    case 0: return SqlValue::null();
    case 1: return SqlValue::integer(in.integral<std::int64_t>());
    case 2: return SqlValue::floating(in.integral<double>());
    case 3: return SqlValue::decimal(QString::fromUtf8(in.until('\0')));
    case 4: return SqlValue::text(QString::fromUtf8(in.until('\0')));
    default: {
        const auto raw = in.integral<std::uint64_t>();
        const auto ms = kFirstMs + std::int64_t(raw % std::uint64_t(kEndMs - kFirstMs));
        return SqlValue::dateTime(DayTime::fromMilliseconds(ms));
    }
    }
}

template <typename Read>
void readOrRefuse(Read read)
{
    try {
        read();
    } catch (const Failure& failure) {
        check(!failure.message().isEmpty(), "a refusal without a message");
    }
}

std::int64_t floorToSecond(std::int64_t ms)
{
    const std::int64_t q = ms / 1000 - ((ms % 1000 != 0 && ms < 0) ? 1 : 0);
    return q * 1000;
}

// Every reader either gives a value or refuses with a Failure; what it gives survives being
// written back as statement text, as billing writes charges and billed-up-to times.
void readEveryWay(const SqlValue& value)
{
    readOrRefuse([&] { (void)value.asText(); });
    readOrRefuse([&] { (void)value.asFloat(); });
    readOrRefuse([&] { (void)value.asBoolean(); });
    readOrRefuse([&] {
        const std::int64_t n = value.asInteger();
        if (value.type() == SqlValue::Type::Integer)
            check(n == std::int64_t(value.asInteger()), "an integer read differently twice");
    });
    readOrRefuse([&] {
        const Money money = value.asMoney();
        const QString text = money.toSqlText();
        if (std::llabs(money.units()) < 900'000'000'000'000'000LL) {
            const auto back = Money::parse(text);
            check(back.has_value(), "money written as text that does not read back");
            const std::int64_t diff = std::llabs(back->units() - money.units());
            check(diff <= 50, "money written as text reads back as another amount");
        }
        (void)money.times(Money::fromUnits(10'000)).toSqlText();
    });
    readOrRefuse([&] {
        const DayTime time = value.asDateTime();
        const auto back = DayTime::parse(time.toSqlText());
        check(back.has_value(), "a date-time written as text that does not read back");
        check(back->milliseconds() == floorToSecond(time.milliseconds()), "a date-time written as text reads back as another");
        (void)time.toDayCount();
        (void)time.toDateTime();
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    ResultSet result;
    std::vector<SqlValue> row;
    for (const char* column : kColumns) {
        if (auto value = valueFrom(in)) {
            // Some drivers report names in upper case; the reader matches regardless of case.
            result.columns.append(in.byte() & 1 ? QString::fromLatin1(column).toUpper() : QString::fromLatin1(column));
            row.push_back(std::move(*value));
        }
    }
    for (const SqlValue& value : row)
        readEveryWay(value);
    result.appendRow(std::move(row));

    FetchedRow connection(std::move(result));
    Query query;
    query.connection = &connection;
    query.sql = QStringList{QStringLiteral("select * from cm_zd_jfb")};
    query.open();
    readOrRefuse([&] {
        const BillingRow billing = BillingRow::read(query);
        const int factor = billing.unitFactor();
        check(factor == 1 || factor == 60, "a plan unit neither minute nor hour");
        check(!billing.jf_ksjztimeIsNull || billing.jf_ksjztime == DayTime(), "a NULL start with a time");
    });
    readOrRefuse([&] { (void)BillingRow::readBilledUpTo(query); });
    readOrRefuse([&] { (void)BillingRow::readPlanType(query); });
    return 0;
}
