/*
 * Passes SQL on to the wrapped connection after logging it, and throws in place of one chosen
 * write. Both execute() and query() go through beforeRun(), so they share one log and one count.
 */
#include "support/recording_connection.h"

#include "shared/failure.h"

#include <QRegularExpression>

namespace bathsrv::test {

bool RecordingConnection::isWrite(const QString& sql)
{
    static const QRegularExpression write(QStringLiteral("^\\s*(insert|update|delete)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return write.match(sql).hasMatch();
}

void RecordingConnection::beforeRun(const QString& sql)
{
    statements.append(sql);
    if (!isWrite(sql))
        return;
    ++writesSeen;
    // The failing write is already logged and counted, so with failWriteNumber 2 the second write
    // throws and the third runs. A lost connection takes precedence when both flags are set.
    if (failWriteNumber != 0 && writesSeen == failWriteNumber) {
        throw Failure(QStringLiteral("injected failure of write %1").arg(writesSeen),
                      failAsLostConnection ? FailureKind::ConnectionLost
                      : failAsBusy         ? FailureKind::Busy
                                           : FailureKind::General);
    }
}

void RecordingConnection::execute(const QString& sql)
{
    beforeRun(sql);
    m_inner->execute(sql);
}

ResultSet RecordingConnection::query(const QString& sql)
{
    beforeRun(sql);
    return m_inner->query(sql);
}

}  // namespace bathsrv::test
