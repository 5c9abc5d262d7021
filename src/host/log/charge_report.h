#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace bathsrv {

class QueryHelpers;

// What the automatic billing has charged to the open bills, as readable lines for a person
// watching the service run (the headless run's --show-charges). Each call reports the detail
// lines written by the billing engine that are new or changed since the previous call.
class ChargeReport final {
public:
    explicit ChargeReport(QueryHelpers& db) : m_db(db) {}

    // One line per new or changed detail line of an open bill:
    // "计费 <bill> <room> <item> <quantity> × <price> = <amount> (<from> 至 <to>)".
    // Raises what the query raises; the lines seen so far are kept for the next call.
    QStringList changesSinceLastCall();

    // The select the report runs, for the record.
    static QString statement();

private:
    QueryHelpers& m_db;
    QHash<qint64, QString> m_seen;  // detail line id -> its last reported text
};

}  // namespace bathsrv
