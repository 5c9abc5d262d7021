/*
 * Builds a private in-memory database with the embedded schema, puts the billing engine on top of
 * it, and moves rows in by writing them out as SQL literals. The engine works through the data
 * module and query helpers, while the seeding and reading methods here go straight to the same
 * connection, so both sides see the same tables.
 */
#include "billing/trial/scratch_billing.h"

#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/failure.h"
#include "shared/sql_literal.h"

#include <QRegularExpression>

namespace bathsrv {

namespace {

// A value as a literal of SQLite's dialect. Times keep their milliseconds: the engine compares
// them exactly, and a front desk may have written them with a fraction.
QString literal(const SqlValue& value)
{
    switch (value.type()) {
    case SqlValue::Type::Null: return QStringLiteral("NULL");
    case SqlValue::Type::Integer: return QString::number(value.asInteger());
    // Seventeen significant digits are enough for a double to come back unchanged.
    case SqlValue::Type::Float: return QString::number(value.asFloat(), 'g', 17);
    case SqlValue::Type::Decimal: {
        static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
        const QString text = value.asText();
        // Plain digits go in as a number; a form the pattern does not match, such as "1e5", is
        // quoted so that it cannot break the statement.
        return number.match(text).hasMatch() ? text : sql::text(text);
    }
    case SqlValue::Type::Text: return sql::text(value.asText());
    case SqlValue::Type::DateTime: {
        const DayTime t = value.asDateTime();
        // The remainder takes the sign of the dividend: a time at -250 ms gives -250, written as
        // .750 past the second before. The width of 3 turns 5 ms into .005 and not .5.
        const qint64 ms = t.milliseconds() % 1000;
        QString text = t.toSqlText();
        if (ms != 0)
            text += QStringLiteral(".%1").arg(ms < 0 ? ms + 1000 : ms, 3, 10, QLatin1Char('0'));
        return sql::text(text);
    }
    }
    return QStringLiteral("NULL");
}

}  // namespace

ScratchBilling::ScratchBilling()
    : m_dm(AppDirectory(QStringLiteral(".")), m_errors)
{
    auto connection = std::make_unique<SqliteConnection>(QStringLiteral(":memory:"), true);
    connection->open();
    installMissingTables(*connection, SqlDialect::Sqlite);
    // The raw pointer must be taken before the move below empties `connection`. The tables are
    // installed before that too, so the engine is created on a complete schema.
    m_connection = connection.get();
    m_dm.adoptConnection(std::move(connection));
    m_engine = std::make_unique<BillingEngine>(m_db, m_dm, [this](const QString& line) { m_log << line; });
}

ScratchBilling::~ScratchBilling() = default;

void ScratchBilling::copyRows(const QString& table, const ResultSet& rows)
{
    QStringList names;
    std::vector<int> sourceColumns;
    for (const QString& column : columnsOf(table)) {
        const int index = rows.columnIndex(column);
        // A scratch column that the source rows lack is left out of the insert, so the table's own
        // default applies to it. `names` and `sourceColumns` grow together, which keeps names and
        // values in step.
        if (index < 0)
            continue;
        names << column;
        sourceColumns.push_back(index);
    }
    if (names.isEmpty())
        return;
    const QString head = QStringLiteral("insert into %1 (%2) values (").arg(table, names.join(QLatin1Char(',')));
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        QStringList values;
        for (const int c : sourceColumns)
            values << literal(rows.value(r, std::size_t(c)));
        execute(head + values.join(QLatin1Char(',')) + QLatin1Char(')'));
    }
}

QStringList ScratchBilling::columnsOf(const QString& table)
{
    // The condition is false for every row, so the answer carries the column names and no data.
    return select(QStringLiteral("select * from %1 where 1=0").arg(table)).columns;
}

void ScratchBilling::execute(const QString& sql)
{
    m_connection->execute(sql);
}

ResultSet ScratchBilling::select(const QString& sql)
{
    return m_connection->query(sql);
}

}  // namespace bathsrv
