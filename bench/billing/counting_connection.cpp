/*
 * Sorts each SQL text by its first word, adds it to the counts and passes it on unchanged to the
 * inner connection. Counting and recording come before the inner call, so a command that throws is
 * still included. Recorded texts lie end to end in one buffer, with offsets kept beside them,
 * until takeRecorded() turns them back into strings.
 */
#include "counting_connection.h"

#include "billing/billing_statements.h"

namespace bathsrv::bench {

namespace {

// The text the statement builder puts before the key, found by building the statement around a
// marker: the bench then recognises segment queries even if their wording changes.
QString textBefore(const QString& statement, const QString& marker)
{
    const qsizetype at = statement.indexOf(marker);
    // Without a marker to cut at, the whole statement becomes the prefix.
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
    // The bill code is looked for together with its opening quote, which keeps the quote out of
    // the prefix; the segment key is looked for bare.
    m_byBillPrefix = textBefore(billing_sql::segmentsOfBill(marker), QStringLiteral("'") + marker);
    m_bySegmentPrefix = textBefore(billing_sql::segmentById(marker), marker);
}

void CountingConnection::reserveRecording(std::size_t commands, std::size_t averageChars)
{
    // resize() writes to the memory and clear() keeps the capacity, so later appends need no
    // allocation up to that size. Anything recorded earlier is dropped.
    m_records.resize(commands);
    m_records.clear();
    m_text.resize(commands * averageChars);
    m_text.clear();
}

void CountingConnection::record(RecordedCommand::Kind kind, const QString& sql)
{
    // The offset is the buffer's length before the append, so this must come first. Offsets also
    // survive a reallocation of the buffer, which pointers would not.
    m_records.push_back({kind, m_text.size(), std::size_t(sql.size())});
    m_text.append(reinterpret_cast<const char16_t*>(sql.constData()), std::size_t(sql.size()));
}

std::vector<RecordedCommand> CountingConnection::takeRecorded()
{
    std::vector<RecordedCommand> out;
    out.reserve(m_records.size());
    // Each QString copies its characters, so clearing the buffer below does not affect the result.
    for (const Record& r : m_records)
        out.push_back({r.kind, QString(reinterpret_cast<const QChar*>(m_text.data() + r.offset), qsizetype(r.size))});
    m_records.clear();
    m_text.clear();
    return out;
}

bool CountingConnection::countStatement(const QString& sql)
{
    ++counts.statements;
    if (recording)
        record(RecordedCommand::Kind::Statement, sql);

    // Leading blanks are skipped for sorting only; the recording above keeps them.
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
    // Texts starting with another word add to the statement total alone.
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
    // Reached only if the query succeeded, so a failed lookup counts without rows.
    if (segmentQuery)
        counts.segmentsFetched += qint64(result.rows().size());
    return result;
}

void CountingConnection::beginTransaction()
{
    // Transaction commands have counters of their own and do not enter counts.statements.
    ++counts.begins;
    if (recording)
        record(RecordedCommand::Kind::Begin);
    m_inner->beginTransaction();
}

void CountingConnection::commit()
{
    ++counts.commits;
    if (recording)
        record(RecordedCommand::Kind::Commit);
    m_inner->commit();
}

void CountingConnection::rollback()
{
    ++counts.rollbacks;
    if (recording)
        record(RecordedCommand::Kind::Rollback);
    m_inner->rollback();
}

}  // namespace bathsrv::bench
