#pragma once

#include "shared/day_time.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace bathsrv {

class Clock;
class ServiceCycle;

// Watches the service cycle for trouble a front-desk manager must hear about, instead of
// waiting for someone to notice unbilled rooms: billing that keeps failing, and a database that
// stays out of reach. It only decides; a view (the tray) shows what it says.
//
// Rules:
// - BillingFailing is raised when billing passes have failed kFailedPassesToWarn times in a
//   row, and cleared by the next completed pass.
// - DatabaseUnreachable is raised when the database has been out of reach for
//   kUnreachableMsToWarn: from the first failed connect step (or the loss of a connection)
//   until a connect step succeeds. It is checked at every signal of the cycle (a connect step
//   comes every 10 s while unreachable, a failing pass every 10 s when the settings are
//   missing), and cleared by the next successful connect step.
// Times come from `clock`; should it go back, the outage counts from the new time.
class ServiceAlerts final : public QObject {
    Q_OBJECT
public:
    static constexpr int kFailedPassesToWarn = 3;
    static constexpr qint64 kUnreachableMsToWarn = 60'000;

    enum class Alert { BillingFailing, DatabaseUnreachable };
    Q_ENUM(Alert)

    // Subscribes to `cycle`; both `cycle` and `clock` must outlive this object.
    ServiceAlerts(ServiceCycle& cycle, const Clock& clock, QObject* parent = nullptr);
    ~ServiceAlerts() override;

    bool isActive(Alert alert) const;
    bool anyActive() const { return m_billingActive || m_unreachableActive; }
    // When the last billing pass completed; none yet in this run.
    std::optional<DayTime> lastSuccessfulPass() const { return m_lastPass; }
    int failedPassesInRow() const { return m_failedInRow; }

    // The status as a person reads it: "上次成功计费：<date time>" (or "上次成功计费：尚无"),
    // then the message of every active alert, one per line.
    QStringList statusLines() const;

    // What is said when an alert is raised, and when its cause has gone.
    static QString raisedText(Alert alert);
    static QString clearedText(Alert alert);

Q_SIGNALS:
    void raised(bathsrv::ServiceAlerts::Alert alert, const QString& message);
    void cleared(bathsrv::ServiceAlerts::Alert alert, const QString& message);
    // statusLines() changed (a pass completed, an alert came or went).
    void statusChanged();

private:
    void onPassCompleted();
    void onPassFailed();
    void onConnectStepFinished(bool connected);
    void onDisconnected();
    void markUnreachable();
    void checkUnreachable();
    void setActive(Alert alert, bool active);

    const Clock& m_clock;
    int m_failedInRow = 0;
    std::optional<DayTime> m_lastPass;
    std::optional<DayTime> m_unreachableSince;
    bool m_billingActive = false;
    bool m_unreachableActive = false;
};

}  // namespace bathsrv
