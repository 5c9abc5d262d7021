/*
 * Implements the billing lease as a lock on a file beside the database, with a JSON note in that
 * file telling others who holds it. The path is worked out once, at construction; taking the lease
 * locks that file and writes the note, and a competing process reads the note back without owning
 * the lock. Ownership rests on the lock alone, so a missing or damaged note changes only what
 * others can display.
 */
#include "billing/lease/file_billing_lease.h"

#include "platform/file_lease.h"
#include "shared/failure.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace bathsrv {

namespace {

std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QByteArray noteFor(const LeaseHolder& self)
{
    const QJsonObject note{{QStringLiteral("machine"), self.machine},
                           {QStringLiteral("process_id"), double(self.processId)},
                           {QStringLiteral("since"), self.since.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))},
                           {QStringLiteral("program"), self.program}};
    return QJsonDocument(note).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

QString FileBillingLease::lockPathFor(const QString& databasePath)
{
    const QFileInfo database(databasePath);
    // The canonical path is empty while the file does not exist, so the absolute path stands in
    // for it. For /data/bath.db the lock is /data/bath.db-billing.lock.
    const QString canonical = database.canonicalFilePath();
    return (canonical.isEmpty() ? database.absoluteFilePath() : canonical) + QStringLiteral("-billing.lock");
}

FileBillingLease::FileBillingLease(const QString& databasePath) : m_lockPath(lockPathFor(databasePath)) {}

FileBillingLease::~FileBillingLease() = default;

bool FileBillingLease::take(const LeaseHolder& self)
{
    // A lock file removed or replaced under the holder no longer keeps anyone out: let go and
    // take the one that is there now.
    if (m_lease && m_lease->isStillAt(nativePath(m_lockPath)))
        return true;
    // The old lease must go before the new attempt: the assignment below would destroy it only
    // after tryTake() had already run.
    m_lease.reset();

    platform::FileLease::Outcome outcome{};
    std::string error;
    m_lease = platform::FileLease::tryTake(nativePath(m_lockPath), outcome, error);
    switch (outcome) {
    case platform::FileLease::Outcome::Taken:
        // Who bills is a courtesy to the others; billing does not depend on it.
        m_lease->writeNote(noteFor(self).toStdString(), error);
        return true;
    case platform::FileLease::Outcome::HeldElsewhere:
        return false;
    case platform::FileLease::Outcome::Failed:
        break;
    }
    throw Failure(QStringLiteral("计费租约文件不可用: ") + QString::fromStdString(error));
}

std::optional<LeaseHolder> FileBillingLease::holder()
{
    const QByteArray text = QByteArray::fromStdString(platform::FileLease::readNote(nativePath(m_lockPath)));
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // Text that is not a JSON object, such as an empty note, means an unknown holder and not an
    // error.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject note = document.object();
    LeaseHolder holder;
    holder.machine = note.value(QStringLiteral("machine")).toString();
    const double pid = note.value(QStringLiteral("process_id")).toDouble();
    // A missing, negative or huge number becomes 0, meaning unknown. The upper limit stays below
    // 2^53, up to which a double holds whole numbers exactly, and keeps the conversion to qint64
    // defined.
    holder.processId = pid > 0 && pid < 9.0e15 ? qint64(pid) : 0;
    holder.since = QDateTime::fromString(note.value(QStringLiteral("since")).toString(), Qt::ISODate);
    holder.program = note.value(QStringLiteral("program")).toString().left(200);
    holder.machine = holder.machine.left(200);
    return holder;
}

}  // namespace bathsrv
