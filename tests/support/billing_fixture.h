#pragma once

#include "app/headless_error_box.h"
#include "billing/billing_engine.h"
#include "db/query_helpers.h"
#include "db/service_data_module.h"
#include "shared/clock.h"
#include "support/plan_rows.h"
#include "support/recording_connection.h"
#include "support/temp_app_dir.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace bathsrv::test {

struct DetailLine {
    QString billCode, itemCode, itemName, quantity, price, money, start, end, entered, enteredBy, remark, bmCode;
    qint64 segment = 0;
    int flag = 0;
};

struct Segment {
    qint64 lsid = 0;
    QString billCode, plan, bmCode, start, billedTo, boughtOutTo;  // boughtOutTo "NULL" when null
    int state = 0;
    int boughtOutFlag = 0;
};

// A real SQLite database in a temporary application directory, the service data module on a
// recording connection to it, a hand-set clock and the billing engine.
class BillingFixture final {
public:
    BillingFixture();

    bool ok() const { return m_ok; }
    RecordingConnection& connection() const { return *m_recorder; }
    BillingEngine& engine() { return *m_engine; }
    QueryHelpers& db() { return *m_db; }
    TDMMain& dm() { return *m_dm; }
    ManualClock& clock() { return m_clock; }
    const QStringList& log() const { return m_log; }
    const TempAppDir& dir() const { return m_dir; }

    // Runs a statement directly, outside the recording.
    void exec(const QString& sql);
    void addPlan(const PlanRow& plan);
    void openBill(const QString& billCode);
    // Inserts an uncharged segment; returns its LSID.
    qint64 addSegment(const QString& billCode, const QString& plan, const QString& start,
                      const QString& bmCode = QStringLiteral("BM1"));

    void setNow(const QString& dateTime);
    // Evaluates the bill at that instant.
    void evaluateAt(const QString& dateTime, const QString& billCode);
    // Evaluates the bill at every 40 seconds from `from` up to and including `to`.
    void evaluateEvery40s(const QString& from, const QString& to, const QString& billCode);
    // One pass from the first page at that instant.
    void passAt(const QString& dateTime);

    std::vector<DetailLine> lines(qint64 segment = 0) const;  // 0: every line
    std::vector<Segment> segments() const;
    Segment segment(qint64 lsid) const;
    // Every detail line and segment as text, for comparing whole database states; leaves out the
    // line's random identifier.
    QString snapshot() const;

private:
    ResultSet select(const QString& sql) const;

    TempAppDir m_dir;
    ManualClock m_clock;
    HeadlessErrorBox m_errorBox;
    std::unique_ptr<TDMMain> m_dm;
    RecordingConnection* m_recorder = nullptr;
    std::unique_ptr<QueryHelpers> m_db;
    std::unique_ptr<BillingEngine> m_engine;
    QStringList m_log;
    bool m_ok = false;
};

DayTime at(const QString& dateTime);

}  // namespace bathsrv::test
