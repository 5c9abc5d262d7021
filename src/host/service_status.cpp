/*
 * Keeps a running record of the service and renders it as one text line or as a JSON object.
 * attachTo() routes signals of the cycle and the discovery endpoint into the event methods, which
 * store the new state, stamped by the clock where a time is kept. It also installs callbacks that
 * only toJson() runs, for facts fetched on demand. Nothing here takes a lock, so events and reads
 * must share one thread.
 */
#include "host/service_status.h"

#include "billing/billing_engine.h"
#include "billing/billing_figures.h"
#include "db/connection_settings.h"
#include "db/query.h"
#include "db/query_helpers.h"
#include "host/discovery/discovery_endpoint.h"
#include "host/service_cycle.h"
#include "host/service_host.h"
#include "host/log/service_log_file.h"
#include "shared/clock.h"
#include "shared/failure.h"
#include "tasks/task_service_control.h"
#include "tasks/task_service_names.h"

#include <QJsonValue>

#include <exception>

namespace bathsrv {

namespace {

QString shown(DayTime at)
{
    return at.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Puts a T between date and time, as ISO 8601 does, and carries no zone offset.
QString forScripts(DayTime at)
{
    return at.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
}

// Turns empty text into JSON null, so a reader can tell an unknown value from a given one.
QJsonValue orNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// A null jf_zt counts as 0, so a row with null or 0 is open and a row with 1 is not. attachTo()
// reads the result by the alias open_segments, so the two must match.
QString openSegmentsStatement()
{
    return QStringLiteral("select count(*) as open_segments from cm_zd_jfb where isnull(jf_zt,0)=0");
}

}  // namespace

// m_connectedSince copies m_runningSince, which works because the header declares m_runningSince
// first. Both then hold the same instant, where two clock readings could differ.
ServiceStatus::ServiceStatus(const Clock& clock, ServiceStatusSources sources, QObject* parent)
    : QObject(parent), m_clock(clock), m_sources(std::move(sources)), m_runningSince(clock.now()),
      m_connectedSince(m_runningSince)
{
}

ServiceStatus::~ServiceStatus() = default;

// Call it once: a second call on the same host would connect the signals again and count each
// request twice. It overwrites the sources given to the constructor.
void ServiceStatus::attachTo(ServiceHost& host)
{
    ServiceCycle& cycle = host.cycle();
    connect(&cycle, &ServiceCycle::connectStepFinished, this, &ServiceStatus::connectStepFinished);
    connect(&cycle, &ServiceCycle::disconnected, this, &ServiceStatus::connectionLost);
    // The signal brings no figures, so they are read from the engine while it is handled. A queued
    // delivery could pick up those of a later pass.
    connect(&cycle, &ServiceCycle::billingPassCompleted, this,
            [this, &host] { billingPassCompleted(host.billing().lastPassFigures()); });
    connect(&cycle, &ServiceCycle::billingPassFailed, this,
            [this, &host](const QString& message) { billingPassFailed(message, host.billing().lastPassFigures()); });
    connect(&cycle, &ServiceCycle::billingRoleChanged, this,
            [this, &host] { billingRoleChanged(host.billingLease().role(), host.billingLease().holder()); });
    connect(&host.discovery(), &DiscoveryEndpoint::requestAnswered, this, &ServiceStatus::requestAnswered);
    connect(&host.discovery(), &DiscoveryEndpoint::requestRefused, this, &ServiceStatus::requestRefused);

    m_sources.connectionSettings = [&host] { return host.dataModule().connectionSettings(); };
    m_sources.openSegments = [&host, &cycle]() -> std::optional<qint64> {
        // Without a connection no query is tried, and toJson() reports null.
        if (!cycle.IsConnected())
            return std::nullopt;
        // Asked between two steps of the cycle on its own thread, so the connection is free.
        // Whatever fails here leaves the count unknown; the cycle finds a lost connection itself.
        try {
            Query count;
            host.queryHelpers().OpenQuery(openSegmentsStatement(), count);
            if (count.isEmpty())
                return std::nullopt;
            return count.field(u"open_segments").asInteger();
        } catch (const Failure&) {
        } catch (const std::exception&) {
        }
        return std::nullopt;
    };
    m_sources.taskServiceState = [&host] {
        TaskServiceControl& control = host.taskService();
        QString line = control.ServiceStateText(task_service::serviceName());
        // A stopped runner reads the same whether the service will start it or leaves it off.
        const auto setting = control.startSetting(task_service::serviceName());
        // The note is added only for a Disabled setting. When no setting comes back, the state
        // line stays as it is.
        if (setting && setting->kind == platform::StartSetting::Kind::Disabled)
            line += QStringLiteral(" (%1: not started by this service)").arg(QString::fromStdString(setting->word));
        return line;
    };
    // Worked out at each call, because the file name changes with the day. The date comes from
    // this record's clock, which must agree with the log's for the path to match.
    m_sources.logFile = [this, &host] { return host.logFile().pathFor(m_clock.now().toDateTime().date()); };
}

void ServiceStatus::connectStepFinished(bool connected)
{
    // Only a change of state moves the stamp. If connecting fails at 10:00 and again at 10:01, the
    // time shown stays that of the original loss or of the start.
    if (connected != m_connected) {
        m_connected = connected;
        m_connectedSince = m_clock.now();
    }
    Q_EMIT changed();
}

void ServiceStatus::connectionLost()
{
    if (m_connected) {
        m_connected = false;
        m_connectedSince = m_clock.now();
    }
    Q_EMIT changed();
}

void ServiceStatus::billingPassCompleted(const BillingFigures& figures)
{
    m_lastPass = Pass{m_clock.now(), true, {}, figures.bills, figures.segments, figures.linesWritten};
    m_failedInARow = 0;
    Q_EMIT changed();
}

void ServiceStatus::billingPassFailed(const QString& message, const BillingFigures& figures)
{
    // The figures reported for the failed pass are kept too. toJson() shows them beside the
    // message, while summaryLine() shows only the message and the failure count.
    m_lastPass = Pass{m_clock.now(), false, message, figures.bills, figures.segments, figures.linesWritten};
    ++m_failedInARow;
    Q_EMIT changed();
}

// Finds the counter of the running minute in a ring of 60 slots, clearing it when it still holds
// an older minute. Minute 125 uses slot 5, last used by minute 65; the index differs, so both
// counts restart at 0. The clock's milliseconds must not be negative, or the slot number would
// leave the array.
ServiceStatus::Minute& ServiceStatus::currentMinute()
{
    const qint64 index = m_clock.now().milliseconds() / DayTime::kMsPerMinute;
    Minute& minute = m_minutes[std::size_t(index % kMinutesKept)];
    if (minute.index != index)
        minute = Minute{index, 0, 0};
    return minute;
}

void ServiceStatus::billingRoleChanged(BillingRole role, const std::optional<LeaseHolder>& holder)
{
    m_role = role;
    // The holder is kept only while standing by, so one from an earlier role cannot linger.
    m_holder = role == BillingRole::StandingBy ? holder : std::nullopt;
    Q_EMIT changed();
}

QString ServiceStatus::billingRoleText() const
{
    switch (m_role) {
    case BillingRole::Billing:
        return QStringLiteral("billing");
    case BillingRole::StandingBy:
        return QStringLiteral("standing by (billing held by %1)").arg(describeHolder(m_holder));
    case BillingRole::Undecided:
        break;
    }
    return QStringLiteral("not decided yet (the first billing pass after connecting decides)");
}

// Requests do not emit changed(), as the summary line does not show them.
void ServiceStatus::requestAnswered() { ++currentMinute().answered; }

void ServiceStatus::requestRefused() { ++currentMinute().refused; }

// Sums one counter, chosen by member pointer, over the running minute and the 59 before it. At
// minute 125 that is 66 to 125. Slots are cleared only on reuse, so stale ones must be filtered
// out here; the upper bound skips minutes ahead of a clock that was set back.
qint64 ServiceStatus::lastHour(qint64 Minute::*count) const
{
    const qint64 now = m_clock.now().milliseconds() / DayTime::kMsPerMinute;
    qint64 total = 0;
    for (const Minute& minute : m_minutes) {
        if (minute.index > now - kMinutesKept && minute.index <= now)
            total += minute.*count;
    }
    return total;
}

qint64 ServiceStatus::requestsAnsweredLastHour() const { return lastHour(&Minute::answered); }

qint64 ServiceStatus::requestsRefusedLastHour() const { return lastHour(&Minute::refused); }

QString ServiceStatus::summaryLine() const
{
    QString line = (m_connected ? QStringLiteral("connected since ") : QStringLiteral("not connected since "))
                   + shown(m_connectedSince);
    // Only standing by is mentioned; billing and undecided add nothing to the line.
    if (m_role == BillingRole::StandingBy)
        line += QStringLiteral("; ") + billingRoleText();
    if (!m_lastPass)
        return line + QStringLiteral("; no billing pass yet");
    line += QStringLiteral("; last billing pass ") + shown(m_lastPass->at);
    if (m_lastPass->completed) {
        return line + QStringLiteral(" completed: %1 bills, %2 segments, %3 lines written")
                          .arg(m_lastPass->bills)
                          .arg(m_lastPass->segments)
                          .arg(m_lastPass->linesWritten);
    }
    // A message may span lines; the status is one.
    QString message = m_lastPass->message;
    message.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The message is appended after arg() has run on the literal alone, so a %1 inside it stays as
    // text.
    return line + QStringLiteral(" failed (%1 in a row): ").arg(m_failedInARow) + message;
}

QJsonObject ServiceStatus::billingJson() const
{
    switch (m_role) {
    case BillingRole::Billing:
        return QJsonObject{{QStringLiteral("role"), QStringLiteral("billing")}};
    case BillingRole::StandingBy: {
        // held_by is null when the holder is unknown. With a known holder, the single fields
        // become null for empty text, process id 0 or an invalid time.
        QJsonValue heldBy(QJsonValue::Null);
        if (m_holder) {
            heldBy = QJsonObject{
                {QStringLiteral("machine"), orNull(m_holder->machine)},
                {QStringLiteral("process_id"),
                 m_holder->processId != 0 ? QJsonValue(double(m_holder->processId)) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("program"), orNull(m_holder->program)},
                {QStringLiteral("since"),
                 m_holder->since.isValid() ? QJsonValue(m_holder->since.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")))
                                           : QJsonValue(QJsonValue::Null)}};
        }
        return QJsonObject{{QStringLiteral("role"), QStringLiteral("standing_by")}, {QStringLiteral("held_by"), heldBy}};
    }
    case BillingRole::Undecided:
        break;
    }
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("undecided")}};
}

// Calls each installed source as it goes, so one call can cost a database query.
QJsonObject ServiceStatus::toJson() const
{
    QJsonObject result;
    result.insert(QStringLiteral("running_since"), forScripts(m_runningSince));
    result.insert(QStringLiteral("connected"), m_connected);
    result.insert(QStringLiteral("connected_state_since"), forScripts(m_connectedSince));
    if (m_sources.connectionSettings) {
        // Only the server and database names are copied out of the settings.
        const ConnectionSettings settings = m_sources.connectionSettings();
        result.insert(QStringLiteral("database"), QJsonObject{{QStringLiteral("server"), settings.serverName},
                                                              {QStringLiteral("name"), settings.databaseName}});
    }
    if (m_lastPass) {
        QJsonObject pass{{QStringLiteral("at"), forScripts(m_lastPass->at)},
                         {QStringLiteral("result"), m_lastPass->completed ? QStringLiteral("completed")
                                                                           : QStringLiteral("failed")},
                         {QStringLiteral("bills"), m_lastPass->bills},
                         {QStringLiteral("segments"), m_lastPass->segments},
                         {QStringLiteral("lines_written"), m_lastPass->linesWritten}};
        if (!m_lastPass->completed)
            pass.insert(QStringLiteral("message"), m_lastPass->message);
        result.insert(QStringLiteral("last_billing_pass"), pass);
    } else {
        // The key is present even before the first pass, with null as its value.
        result.insert(QStringLiteral("last_billing_pass"), QJsonValue::Null);
    }
    result.insert(QStringLiteral("passes_failed_in_a_row"), m_failedInARow);
    result.insert(QStringLiteral("billing"), billingJson());
    if (m_sources.openSegments) {
        const std::optional<qint64> open = m_sources.openSegments();
        // Absent means no source, null means the count could not be had, and a number is the
        // count. A double holds whole numbers exactly up to 2^53.
        result.insert(QStringLiteral("open_segments"), open ? QJsonValue(double(*open)) : QJsonValue(QJsonValue::Null));
    }
    // Counted at the time of the call, so the totals fall as minutes age out even when no request
    // arrives.
    result.insert(QStringLiteral("workstation_requests_last_hour"),
                  QJsonObject{{QStringLiteral("answered"), double(requestsAnsweredLastHour())},
                              {QStringLiteral("refused"), double(requestsRefusedLastHour())}});
    if (m_sources.taskServiceState)
        result.insert(QStringLiteral("task_service"), m_sources.taskServiceState());
    if (m_sources.logFile)
        result.insert(QStringLiteral("log_file"), m_sources.logFile());
    return result;
}

}  // namespace bathsrv
