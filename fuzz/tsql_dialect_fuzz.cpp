// Statement text of any shape through the T-SQL to SQLite adapter: it may pass it on unusable,
// never crash or hang on it.
//
// Input: the statement as UTF-8, or as UTF-16 when the first byte is odd (any code unit,
// unpaired surrogates included).

#include "fuzz_input.h"

#include "db/sqlite/tsql_to_sqlite.h"

#include <QString>

#include <array>
#include <cstring>

using namespace bathsrv;
using bathsrv::fuzz::check;

namespace {

// Words whose presence may change the text; without any of them it passes byte for byte.
constexpr std::array<const char*, 7> kRewrittenWords = {"top", "delete", "isnull", "dbo", "select", "insert", "update"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    const std::uint8_t mode = in.byte();
    const QByteArray bytes = in.rest();
    QString statement;
    if (mode & 1) {
        statement.resize(bytes.size() / 2);
        std::memcpy(statement.data(), bytes.constData(), size_t(statement.size()) * sizeof(QChar));
    } else
        statement = QString::fromUtf8(bytes);

    const QString adapted = toSqliteDialect(statement);

    bool mayChange = false;
    for (const char* word : kRewrittenWords)
        mayChange = mayChange || statement.contains(QLatin1String(word), Qt::CaseInsensitive);
    if (!mayChange)
        check(adapted == statement, "a statement without any rewritten word was changed");

    // Each rewrite adds a few characters at most ("from ", ";", " limit " and its count).
    check(adapted.size() <= statement.size() + 64 * (statement.size() + 1), "the adapted text grew without bound");
    return 0;
}
