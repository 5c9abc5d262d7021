#pragma once

#include "shared/day_time.h"

#include <QString>
#include <QStringList>

namespace bathsrv {

class QueryHelpers;

// The bill preview and the plan tester for the tray program's window, on the service's own
// connection: the window asks, this answers with the report (or the reason there is none).
class TrialDesk final {
public:
    explicit TrialDesk(QueryHelpers& db) : m_db(db) {}

    // The names of the database's plans, each once, in the order of their first row; empty
    // when they cannot be read (`error` says why).
    QStringList planNames(QString* error = nullptr) const;
    QString preview(const QString& billCode, DayTime at) const;
    QString tryPlan(const QString& plan, DayTime from, DayTime to, const QString& room) const;

private:
    QueryHelpers& m_db;
};

}  // namespace bathsrv
