#include "billing/lease/billing_lease.h"

#include <QStringList>

namespace bathsrv {

namespace {

QString shown(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

}  // namespace

QString describeHolder(const std::optional<LeaseHolder>& holder)
{
    if (!holder || (holder->machine.isEmpty() && holder->processId == 0 && !holder->since.isValid()))
        return QStringLiteral("an unknown process");
    QStringList parts;
    if (!holder->machine.isEmpty())
        parts << holder->machine;
    if (holder->processId != 0) {
        QString process = QStringLiteral("process %1").arg(holder->processId);
        if (!holder->program.isEmpty())
            process += QStringLiteral(" (%1)").arg(holder->program);
        parts << process;
    }
    if (holder->since.isValid())
        parts << QStringLiteral("since ") + shown(holder->since);
    return parts.join(QStringLiteral(", "));
}

QString describeHolderInChinese(const std::optional<LeaseHolder>& holder)
{
    if (!holder || (holder->machine.isEmpty() && holder->processId == 0 && !holder->since.isValid()))
        return QStringLiteral("无法得知是哪个进程");
    QStringList parts;
    if (!holder->machine.isEmpty())
        parts << holder->machine;
    if (holder->processId != 0) {
        QString process = QStringLiteral("进程 %1").arg(holder->processId);
        if (!holder->program.isEmpty())
            process += QStringLiteral("（%1）").arg(holder->program);
        parts << process;
    }
    if (holder->since.isValid())
        parts << QStringLiteral("自 %1 起").arg(shown(holder->since));
    return parts.join(QStringLiteral("，"));
}

}  // namespace bathsrv
