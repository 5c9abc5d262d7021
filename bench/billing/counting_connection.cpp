#include "counting_connection.h"

#include "billing/billing_statements.h"

namespace bathsrv::bench {

namespace {

// The text the statement builder puts before the key, found by building the statement around a
// marker: the bench then recognises segment queries even if their wording changes.
QString textBefore(const QString& statement, const QString& marker)
{
    const qsizetype at = statement.indexOf(marker);
    return at > 0 ? statement.left(at) : statement;
}

bool startsWithWord(QStringView text, QLatin1String word)
{
    return text.startsWith(word, Qt::CaseInsensitive);
}

}  // namespace

CountingConnection::CountingConnection(std::unique_ptr<SqlConnection> inner) : m_inner(std::move(inner))
{
    const QString marker = QStringLiteral("\u0001");
    m_byBillPrefix = textBefore(billing_sql::segmentsOfBill(marker), QStringLiteral("'") + marker);
    m_bySegmentPrefix = textBefore(billing_sql::segmentById(marker), marker);
}

bool CountingConnection::countStatement(const QString& sql)
{
    ++counts.statements;
    if (recording)
        recorded.push_back({RecordedCommand::Kind::Statement, sql});

    QStringView text(sql);
    while (!text.isEmpty() && text.front().isSpace())
        text = text.mid(1);
    if (startsWithWord(text, QLatin1String("select"))) {
        ++counts.selects;
        if (text.startsWith(m_byBillPrefix)) {
            ++counts.billLookups;
            return true;
        }
        if (text.startsWith(m_bySegmentPrefix)) {
            ++counts.segmentLookups;
            return true;
        }
    } else if (startsWithWord(text, QLatin1String("insert"))) {
        ++counts.inserts;
    } else if (startsWithWord(text, QLatin1String("update"))) {
        ++counts.updates;
    } else if (startsWithWord(text, QLatin1String("delete"))) {
        ++counts.deletes;
    }
    return false;
}

void CountingConnection::execute(const QString& sql)
{
    countStatement(sql);
    m_inner->execute(sql);
}

ResultSet CountingConnection::query(const QString& sql)
{
    const bool segmentQuery = countStatement(sql);
    ResultSet result = m_inner->query(sql);
    if (segmentQuery)
        counts.segmentsFetched += qint64(result.rows.size());
    return result;
}

void CountingConnection::beginTransaction()
{
    ++counts.begins;
    if (recording)
        recorded.push_back({RecordedCommand::Kind::Begin, {}});
    m_inner->beginTransaction();
}

void CountingConnection::commit()
{
    ++counts.commits;
    if (recording)
        recorded.push_back({RecordedCommand::Kind::Commit, {}});
    m_inner->commit();
}

void CountingConnection::rollback()
{
    ++counts.rollbacks;
    if (recording)
        recorded.push_back({RecordedCommand::Kind::Rollback, {}});
    m_inner->rollback();
}

}  // namespace bathsrv::bench
