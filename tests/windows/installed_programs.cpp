/*
 * Reads back, from the host side, what the programs running under Wine left on disk or answer over
 * UDP. The helpers share no state, and they report failure through their return value (an empty
 * list or array, an "unreadable" line, -1), so a test can compare the result or poll again.
 */
#include "windows/installed_programs.h"

#include "db/sqlite/sqlite_connection.h"
#include "windows/wine_session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>

namespace bathsrv::test {

QStringList deployedFiles()
{
    QFile list(windowsProgramFolder() + QStringLiteral("-files.txt"));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList checksums(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // One file that cannot be opened discards the lines gathered so far, leaving a single line
        // that names it.
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("unreadable ") + path};
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        lines << QStringLiteral("%1 %2 %3").arg(QDir(folder).relativeFilePath(path)).arg(file.size())
                     .arg(QString::fromLatin1(hash.result().toHex()));
    }
    // QDirIterator promises no order, so two listings compare equal only once sorted.
    lines.sort();
    return lines;
}

QStringList serviceLog(const QString& dataFolder)
{
    QStringList lines;
    for (const QByteArray& line : dailyLogs(dataFolder, QStringLiteral("ServiceLog")).split('\n')) {
        // The stamp "2026-01-01 10:00:00 " is 20 ASCII bytes, so cutting before decoding splits no
        // character; shorter pieces, such as the empty one after the last newline, are dropped.
        if (line.size() > 20)
            lines << QString::fromUtf8(line.mid(20)).trimmed();
    }
    return lines;
}

qint64 countRows(const QString& database, const QString& table)
{
    QTemporaryDir copy;
    // SQLite looks for the log under the database's name plus "-wal"; without it, rows not yet
    // checkpointed would be missing from the count.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        if (QFile::exists(database + suffix))
            QFile::copy(database + suffix, copy.filePath(QStringLiteral("copy.db") + suffix));
    }
    try {
        SqliteConnection db(copy.filePath(QStringLiteral("copy.db")), false);
        db.open();
        const ResultSet rows = db.query(QStringLiteral("select count(*) from ") + table);
        return rows.rowCount() == 1 ? rows.rows()[0][0].asInteger() : -1;
    } catch (...) {
        return -1;
    }
}

QByteArray askLogin(quint16 port)
{
    QUdpSocket workstation;
    // Port 0 lets the system pick a free port, to which the reply comes back.
    if (!workstation.bind(QHostAddress::LocalHost, 0))
        return {};
    workstation.writeDatagram("PC01|connect", QHostAddress::LocalHost, port);
    if (!workstation.waitForReadyRead(5'000))
        return {};
    return workstation.receiveDatagram().data();
}

}  // namespace bathsrv::test
