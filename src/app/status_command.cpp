#include "app/commands.h"

#include "app/console.h"
#include "billing/lease/billing_lease.h"
#include "host/instance_slot.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace bathsrv {

namespace {

// A billing pass or a connect step may hold the running service's event loop for a while.
constexpr int kAnswerTimeoutMs = 15'000;

// Reformats an ISO time: "2024-03-05T14:07:09" becomes "2024-03-05 14:07:09". A null, absent or
// malformed value gives an invalid QDateTime and so "?".
QString shownTime(const QJsonValue& value)
{
    const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODate);
    return at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QStringLiteral("?");
}

// JSON numbers arrive as doubles, so the cast drops the decimals: 12.0 prints as "12". An absent
// value prints "unknown" rather than a misleading 0.
QString number(const QJsonValue& value)
{
    return value.isDouble() ? QString::number(qint64(value.toDouble())) : QStringLiteral("unknown");
}

// Pads label and colon to 28 characters so the values line up: "Billing:" has 8 and gets 20
// spaces. A longer label is not cut, it only pushes its value to the right.
QString row(const QString& label, const QString& value)
{
    return (label + QLatin1Char(':')).leftJustified(28) + value;
}

// The running service's billing role as `status` shows it: "billing", or "standing by (billing
// held by ...)" with what the service knows of the holder.
QString billingRole(const QJsonValue& value)
{
    const QJsonObject billing = value.toObject();
    const QString role = billing.value(QStringLiteral("role")).toString();
    if (role == QLatin1String("billing"))
        return QStringLiteral("billing");
    if (role == QLatin1String("standing_by")) {
        // The holder stays empty when held_by is null or absent, and describeHolder receives it
        // that way. Inside an object, a missing process_id reads as 0 and a missing since as an
        // invalid time.
        std::optional<LeaseHolder> holder;
        const QJsonValue heldBy = billing.value(QStringLiteral("held_by"));
        if (heldBy.isObject()) {
            const QJsonObject h = heldBy.toObject();
            holder = LeaseHolder{h.value(QStringLiteral("machine")).toString(),
                                 qint64(h.value(QStringLiteral("process_id")).toDouble()),
                                 QDateTime::fromString(h.value(QStringLiteral("since")).toString(), Qt::ISODate),
                                 h.value(QStringLiteral("program")).toString()};
        }
        return QStringLiteral("standing by (billing held by %1)").arg(describeHolder(holder));
    }
    if (role == QLatin1String("undecided"))
        return QStringLiteral("not decided yet (the first billing pass after connecting decides)");
    // Reached for an absent role as well as for a word not handled above.
    return QStringLiteral("unknown");
}

// Looks up each field by name, so these keys must match what the service's status object uses.
// Absent objects read as empty ones, which lets the nested lookups go on without checks.
void printForPeople(const QJsonObject& status)
{
    console::out(row(QStringLiteral("Running since"), shownTime(status.value(QStringLiteral("running_since")))));
    // An absent flag counts as not connected. The time below belongs to the current state,
    // whichever it is, so one field serves both wordings.
    const bool connected = status.value(QStringLiteral("connected")).toBool();
    const QString since = shownTime(status.value(QStringLiteral("connected_state_since")));
    console::out(row(QStringLiteral("Database connection"),
                     (connected ? QStringLiteral("connected since ") : QStringLiteral("not connected since ")) + since));
    const QJsonObject database = status.value(QStringLiteral("database")).toObject();
    // The placeholder needs both names empty; with just one known, the row is printed with the
    // other left blank.
    const QString server = database.value(QStringLiteral("server")).toString();
    const QString name = database.value(QStringLiteral("name")).toString();
    console::out(row(QStringLiteral("Database"), server.isEmpty() && name.isEmpty()
                                                     ? QStringLiteral("(settings not read yet)")
                                                     : QStringLiteral("%1 (server %2)").arg(name, server)));

    console::out(row(QStringLiteral("Billing"), billingRole(status.value(QStringLiteral("billing")))));
    const QJsonValue pass = status.value(QStringLiteral("last_billing_pass"));
    // Null and absent both mean that no pass has been reported.
    if (!pass.isObject()) {
        console::out(row(QStringLiteral("Last billing pass"), QStringLiteral("none yet")));
    } else {
        const QJsonObject p = pass.toObject();
        // Any result other than "completed" is shown as a failure with its message. The figures
        // row follows in both cases.
        const bool completed = p.value(QStringLiteral("result")).toString() == QLatin1String("completed");
        QString text = shownTime(p.value(QStringLiteral("at"))) + QStringLiteral(", ")
                       + (completed ? QStringLiteral("completed") : QStringLiteral("failed: ")
                                                                         + p.value(QStringLiteral("message")).toString());
        console::out(row(QStringLiteral("Last billing pass"), text));
        console::out(row(QStringLiteral("  evaluated"), QStringLiteral("%1 bills, %2 segments, %3 lines written")
                                                            .arg(number(p.value(QStringLiteral("bills"))),
                                                                 number(p.value(QStringLiteral("segments"))),
                                                                 number(p.value(QStringLiteral("lines_written"))))));
    }
    console::out(row(QStringLiteral("Passes failed in a row"), number(status.value(QStringLiteral("passes_failed_in_a_row")))));
    console::out(row(QStringLiteral("Open segments"), number(status.value(QStringLiteral("open_segments")))));
    const QJsonObject requests = status.value(QStringLiteral("workstation_requests_last_hour")).toObject();
    console::out(row(QStringLiteral("Workstation requests, 1 h"),
                     QStringLiteral("%1 answered, %2 refused")
                         .arg(number(requests.value(QStringLiteral("answered"))),
                              number(requests.value(QStringLiteral("refused"))))));
    console::out(row(QStringLiteral("Task service"), status.value(QStringLiteral("task_service")).toString()));
    console::out(row(QStringLiteral("Log file"), status.value(QStringLiteral("log_file")).toString()));
}

}  // namespace

int runStatus(bool json)
{
    using Outcome = platform::InstanceStatusReply::Outcome;
    // Blocks for up to kAnswerTimeoutMs, here 15 seconds; the NoAnswer message derives its number
    // from the same constant.
    const platform::InstanceStatusReply reply = InstanceSlot::queryStatus(InstanceSlot::defaultName(), kAnswerTimeoutMs);
    switch (reply.outcome) {
    case Outcome::NoInstance:
        // With JSON asked for, a stopped service is still an answer on stdout, so a script can
        // read "running" in either case. The remaining outcomes print to stderr and leave stdout
        // empty.
        if (json)
            console::out(QStringLiteral("{\"running\": false}"));
        else
            console::out(QStringLiteral("No bathsrv service is running for this user."));
        return kExitNotRunning;
    case Outcome::Refused:
        console::err(QStringLiteral("bathsrv status: refused: the running bathsrv service belongs to another user; "
                                    "ask as that user or as root."));
        return kExitRefused;
    case Outcome::NoAnswer:
        console::err(QStringLiteral("bathsrv status: the running service did not answer within %1 seconds.")
                         .arg(kAnswerTimeoutMs / 1000));
        return kExitFailures;
    case Outcome::Denied:
        console::err(QStringLiteral("bathsrv status: refused: Windows does not let this process open the service's "
                                    "status channel; only users signed in at this PC may ask (network logons are "
                                    "refused)."));
        return kExitRefused;
    case Outcome::Answered:
        break;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(reply.text), &error);
    // Valid JSON of another shape, such as an array, is turned down too, because everything below
    // looks fields up by name.
    if (!document.isObject()) {
        console::err(QStringLiteral("bathsrv status: the running service gave an unreadable answer: ")
                     + error.errorString());
        return kExitFailures;
    }
    QJsonObject status = document.object();
    if (json) {
        // Added here to match the {"running": false} of the stopped case; insert replaces a value
        // already under that key.
        status.insert(QStringLiteral("running"), true);
        const QByteArray text = QJsonDocument(status).toJson(QJsonDocument::Indented);
        // trimmed takes off the line break that toJson puts at the end.
        console::out(QString::fromUtf8(text).trimmed());
    } else {
        printForPeople(status);
    }
    return kExitOk;
}

}  // namespace bathsrv
