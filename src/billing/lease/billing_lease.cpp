/*
 * Renders a lease holder as one line of text. Both public functions hand a fixed set of words to
 * one shared routine, so the two languages differ in wording and punctuation but not in which
 * parts appear or in what order.
 */
#include "billing/lease/billing_lease.h"

#include <QStringList>

namespace bathsrv {

namespace {

// The words of a holder's description in one language.
struct Words {
    QString unknown;
    QString process;   // %1: the process id
    QString program;   // %1: the program
    QString since;     // %1: the time
    QString separator;
};

QString describe(const std::optional<LeaseHolder>& holder, const Words& words)
{
    // A holder with nothing but a program name counts as unknown too, because the program is shown
    // only in brackets behind a process id.
    if (!holder || (holder->machine.isEmpty() && holder->processId == 0 && !holder->since.isValid()))
        return words.unknown;
    QStringList parts;
    if (!holder->machine.isEmpty())
        parts << holder->machine;
    if (holder->processId != 0) {
        // The id is filled in before the program is appended, so a percent sign in the program
        // name cannot be taken for this placeholder.
        QString process = words.process.arg(holder->processId);
        if (!holder->program.isEmpty())
            process += words.program.arg(holder->program);
        parts << process;
    }
    if (holder->since.isValid())
        parts << words.since.arg(holder->since.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    return parts.join(words.separator);
}

}  // namespace

QString describeHolder(const std::optional<LeaseHolder>& holder)
{
    static const Words english{QStringLiteral("an unknown process"), QStringLiteral("process %1"),
                               QStringLiteral(" (%1)"), QStringLiteral("since %1"), QStringLiteral(", ")};
    return describe(holder, english);
}

QString describeHolderInChinese(const std::optional<LeaseHolder>& holder)
{
    static const Words chinese{QStringLiteral("无法得知是哪个进程"), QStringLiteral("进程 %1"),
                               QStringLiteral("（%1）"), QStringLiteral("自 %1 起"), QStringLiteral("，")};
    return describe(holder, chinese);
}

}  // namespace bathsrv
