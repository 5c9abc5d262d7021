#pragma once

#include "billing/lease/billing_lease.h"
#include "billing/lease/billing_lease_keeper.h"
#include "shared/day_time.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace bathsrv {

class Clock;
class ServiceHost;
struct BillingFigures;
struct ConnectionSettings;

// What the record reads when it is asked for the full picture rather than kept up to date by
// events. Every source may be empty; its field is then left out.
struct ServiceStatusSources {
    // The settings the last connect attempt loaded (the password is never read from them).
    std::function<ConnectionSettings()> connectionSettings;
    // Open billing segments in the database now; nullopt when they cannot be counted.
    std::function<std::optional<qint64>()> openSegments;
    // The task service's state line, as the service log shows it, and whether it is switched off.
    std::function<QString()> taskServiceState;
    // The service log file lines go to now.
    std::function<QString()> logFile;
};

// The service's state as a person or a supervisor asks for it: since when it runs, whether it
// holds its database connection and since when, the last billing pass and its figures, the
// passes failed in a row and the workstation requests of the last hour. Kept up to date by the
// event methods (attachTo() connects them to a running ServiceHost); read on the thread that
// owns it.
class ServiceStatus final : public QObject {
    Q_OBJECT
public:
    // `clock` stamps every event and must outlive the record; construction is "running since".
    explicit ServiceStatus(const Clock& clock, ServiceStatusSources sources = {}, QObject* parent = nullptr);
    ~ServiceStatus() override;

    // Connects the record to `host`'s cycle, billing engine and discovery endpoint, and takes its
    // sources from the host. `host` must outlive the record.
    void attachTo(ServiceHost& host);

    // Events.
    void connectStepFinished(bool connected);
    void connectionLost();
    void billingPassCompleted(const BillingFigures& figures);
    void billingPassFailed(const QString& message, const BillingFigures& figures);
    void requestAnswered();
    void requestRefused();
    void billingRoleChanged(BillingRole role, const std::optional<LeaseHolder>& holder);

    DayTime runningSince() const { return m_runningSince; }
    bool connected() const { return m_connected; }
    // When the connection was last made or lost; the start of the run before either.
    DayTime connectedStateSince() const { return m_connectedSince; }
    int passesFailedInARow() const { return m_failedInARow; }
    BillingRole billingRole() const { return m_role; }
    // "billing", "standing by (billing held by PC2, process 4242, since 2026-12-14 18:40:02)" or
    // "not decided yet (the first billing pass after connecting decides)".
    QString billingRoleText() const;
    qint64 requestsAnsweredLastHour() const;
    qint64 requestsRefusedLastHour() const;

    // One line for the service manager's status, e.g. "connected since 2026-12-13 18:40:12;
    // last billing pass 2026-12-13 18:41:00 completed: 6 bills, 6 segments, 12 lines written".
    QString summaryLine() const;

    // Everything, for `bathsrv status --json`: see the README for the fields.
    QJsonObject toJson() const;

Q_SIGNALS:
    // The summary line may have changed.
    void changed();

private:
    struct Pass {
        DayTime at;
        bool completed = false;
        QString message;
        int bills = 0;
        int segments = 0;
        int linesWritten = 0;
    };
    // Workstation requests counted per minute of the clock, for the last hour.
    struct Minute {
        qint64 index = -1;
        qint64 answered = 0;
        qint64 refused = 0;
    };
    static constexpr int kMinutesKept = 60;

    Minute& currentMinute();
    QJsonObject billingJson() const;
    qint64 lastHour(qint64 Minute::*count) const;

    const Clock& m_clock;
    ServiceStatusSources m_sources;
    DayTime m_runningSince;
    bool m_connected = false;
    DayTime m_connectedSince;
    std::optional<Pass> m_lastPass;
    int m_failedInARow = 0;
    std::array<Minute, kMinutesKept> m_minutes{};
    BillingRole m_role = BillingRole::Undecided;
    std::optional<LeaseHolder> m_holder;
};

}  // namespace bathsrv
