/*
 * Implements the billing lease with an application lock owned by the session of the service's
 * connection. Taking it sends one batch that requests the lock and, on success, leaves a short
 * note in the session's CONTEXT_INFO; a competing process looks up the session that was granted
 * the lock and decodes that note. The m_taken flag only remembers an earlier success, so a later
 * take confirms it with the server first. The resource name must stay the same in all three
 * statements, and the note's writer and reader must agree on its format.
 */
#include "billing/lease/sqlserver_billing_lease.h"

#include "db/result_set.h"
#include "db/sql_connection.h"
#include "shared/failure.h"

namespace bathsrv {

namespace {

constexpr qsizetype kContextInfoBytes = 128;

QString firstText(const ResultSet& result, const QString& column)
{
    // A missing column and an empty result both give an empty string, which callers cannot tell
    // from an empty value.
    const int index = result.columnIndex(column);
    if (result.isEmpty() || index < 0)
        return {};
    return result.value(0, std::size_t(index)).asText();
}

}  // namespace

QString SqlServerBillingLease::takeStatement(const LeaseHolder& self)
{
    // The zero timeout makes the server answer at once instead of queueing behind the holder. The
    // note travels as hexadecimal digits, so no character of the program name can end or change
    // the statement, and it is set only after the lock was granted.
    return QStringLiteral("declare @result int; "
                          "exec @result = sp_getapplock @Resource = 'bathsrv billing', @LockMode = 'Exclusive', "
                          "@LockOwner = 'Session', @LockTimeout = 0; "
                          "if @result >= 0 set context_info 0x%1; "
                          "select @result as result")
        .arg(QString::fromLatin1(noteFor(self).toHex()));
}

QString SqlServerBillingLease::checkStatement()
{
    // The take batch names no principal, so sp_getapplock uses its default, public. Principal,
    // resource and owner must all match here, or the mode reads NoLock although the lock is held.
    return QStringLiteral("select APPLOCK_MODE('public', 'bathsrv billing', 'Session') as mode");
}

QString SqlServerBillingLease::holderStatement()
{
    // Style 2 gives the digits without a 0x prefix, two for each byte, so 128 bytes fill the
    // varchar(256). The db_id() condition leaves out holders that bill other databases on the same
    // server.
    return QStringLiteral(
        "select s.host_name, s.host_process_id, s.login_time, convert(varchar(256), s.context_info, 2) as note "
        "from sys.dm_tran_locks l inner join sys.dm_exec_sessions s on s.session_id = l.request_session_id "
        "where l.resource_type = 'APPLICATION' and l.resource_database_id = db_id() "
        "and l.request_owner_type = 'SESSION' and l.request_status = 'GRANT' "
        "and charindex('bathsrv billing', l.resource_description) > 0");
}

QByteArray SqlServerBillingLease::noteFor(const LeaseHolder& self)
{
    // A valid time takes 19 bytes and the bar one, which leaves 108 of the 128 for the program;
    // cutting from the right never touches the time.
    QByteArray note = self.since.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + '|';
    // Only printable ASCII travels: the note is read back byte by byte.
    for (const QChar c : self.program) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            note += char(c.unicode());
    }
    return note.left(kContextInfoBytes);
}

void SqlServerBillingLease::readNote(const QString& hexDigits, LeaseHolder& holder)
{
    QByteArray note = QByteArray::fromHex(hexDigits.toLatin1());
    // CONTEXT_INFO is padded with zero bytes to its full length.
    const qsizetype end = note.indexOf('\0');
    if (end >= 0)
        note.truncate(end);
    // Without a bar the context is not in this format and the holder stays as it was. Only the
    // first bar separates, so a program name may contain more of them.
    const qsizetype bar = note.indexOf('|');
    if (bar < 0)
        return;
    const QDateTime since =
        QDateTime::fromString(QString::fromLatin1(note.left(bar)), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (since.isValid())
        holder.since = since;
    QString program;
    for (const char c : note.mid(bar + 1)) {
        if (c >= 0x20 && c < 0x7f)
            program += QLatin1Char(c);
    }
    holder.program = program;
}

bool SqlServerBillingLease::take(const LeaseHolder& self)
{
    if (m_taken) {
        // A driver that silently reconnects a broken session keeps the connection but not the
        // lock: ask the server, not our memory.
        if (firstText(m_connection.query(checkStatement()), QStringLiteral("mode")) == QLatin1String("Exclusive"))
            return true;
        // The lock went with its old session, so this process now competes for it like any
        // newcomer.
        m_taken = false;
    }
    const ResultSet result = m_connection.query(takeStatement(self));
    bool ok = false;
    const int code = firstText(result, QStringLiteral("result")).toInt(&ok);
    // An empty or non-numeric answer would convert to 0, which is the code for a granted lock, so
    // it has to be caught first.
    if (!ok)
        throw Failure(QStringLiteral("sp_getapplock gave no result"));
    if (code >= 0) {
        m_taken = true;
        return true;
    }
    if (code == -1)
        return false;
    throw Failure(QStringLiteral("sp_getapplock failed with %1").arg(code));
}

std::optional<LeaseHolder> SqlServerBillingLease::holder()
{
    try {
        const ResultSet result = m_connection.query(holderStatement());
        if (result.isEmpty())
            return std::nullopt;
        LeaseHolder holder;
        holder.machine = firstText(result, QStringLiteral("host_name")).trimmed();
        holder.processId = firstText(result, QStringLiteral("host_process_id")).toLongLong();
        readNote(firstText(result, QStringLiteral("note")), holder);
        // The login time stands in when the note gave no time; it can be earlier than the moment
        // the lock was taken.
        if (!holder.since.isValid()) {
            const int login = result.columnIndex(QStringLiteral("login_time"));
            if (login >= 0) {
                const SqlValue value = result.value(0, std::size_t(login));
                if (!value.isNull())
                    holder.since = value.asDateTime().toDateTime();
            }
        }
        return holder;
    } catch (const Failure& failure) {
        // Without the permission to read the server's views the holder stays unknown.
        if (failure.isConnectionLost())
            throw;
    }
    return std::nullopt;
}

}  // namespace bathsrv
