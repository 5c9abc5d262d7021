/*
 * Builds a complete billing set-up on a temporary SQLite database and lets a test seed rows, move
 * a hand-set clock, run the engine and read the tables back. The constructor creates the schema
 * first and then connects the data module through a recording connection, whose raw pointer the
 * helpers use for their own SQL. They take their statements out of the recording again, so that it
 * shows what the engine sent and not the seeding. Evaluations and passes are started only after
 * m_clock has been set. Rows come back as plain structs, which snapshot() joins into one
 * comparable text.
 */
#include "support/billing_fixture.h"

#include "db/connection_factory.h"
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/failure.h"
#include "shared/sql_literal.h"

#include <QTest>

namespace bathsrv::test {

namespace {

// A date-time column as text; a value that is not a date-time is shown as it is stored.
QString timeText(const SqlValue& v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    try {
        return v.asDateTime().toSqlText();
    } catch (const Failure&) {
        return v.asText();
    }
}

}  // namespace

DayTime at(const QString& dateTime)
{
    // An unreadable date-time is a mistake in the test itself: qFatal ends the process, so the
    // dereference below is reached only with a value.
    const auto t = DayTime::parse(dateTime);
    if (!t)
        qFatal("bad date-time in test: %s", qPrintable(dateTime));
    return *t;
}

BillingFixture::BillingFixture()
{
    m_dir.writeSqliteSettings();
    {
        // The tables are installed over a separate connection that is closed before the data
        // module opens the same file with OpenMode::Existing. The file name must equal the default
        // that writeSqliteSettings() has just put into system.ini.
        SqliteConnection create(m_dir.file(QStringLiteral("zy_sos.db")), true);
        create.open();
        installMissingTables(create, SqlDialect::Sqlite);
        create.close();
    }
    const AppDirectory appDir = m_dir.appDirectory();
    // The factory notes the recorder's address before giving up ownership, so m_recorder points at
    // the newest connection made and stays null until the factory has run. appDir is captured by
    // value because the callback can outlive this constructor's local.
    m_dm = std::make_unique<TDMMain>(appDir, m_errorBox, [this, appDir](const ConnectionSettings& settings) {
        auto recorder = std::make_unique<RecordingConnection>(createConnection(settings, appDir, OpenMode::Existing));
        m_recorder = recorder.get();
        return recorder;
    });
    m_ok = m_dm->ConnectDatabase();
    // Each object is built from the ones before it. The members are declared in the same order, so
    // destruction runs the other way: engine, helpers, data module.
    m_db = std::make_unique<QueryHelpers>(*m_dm, m_clock);
    m_engine = std::make_unique<BillingEngine>(*m_db, *m_dm, [this](const QString& line) { m_log.append(line); });
}

void BillingFixture::exec(const QString& sql)
{
    // The recorder logs and counts a statement on its way in, so both effects are undone
    // afterwards. With writesSeen at 3, an insert here takes it to 4 and back to 3, which keeps
    // failWriteNumber counting from the same place.
    m_recorder->execute(sql);
    m_recorder->statements.removeLast();
    if (RecordingConnection::isWrite(sql))
        --m_recorder->writesSeen;
}

ResultSet BillingFixture::select(const QString& sql) const
{
    ResultSet r = m_recorder->query(sql);
    m_recorder->statements.removeLast();
    // Needed although this is the reading path: addSegment() sends an insert through here to get
    // the new id back.
    if (RecordingConnection::isWrite(sql))
        --m_recorder->writesSeen;
    return r;
}

void BillingFixture::addPlan(const PlanRow& p)
{
    exec(insertPlanStatement(p));
}

void BillingFixture::openBill(const QString& billCode)
{
    exec(QStringLiteral("insert into cm_zd_kdb (kd_code,kd_status) values (%1,0)").arg(sql::text(billCode)));
}

qint64 BillingFixture::addSegment(const QString& billCode, const QString& plan, const QString& start,
                                  const QString& bmCode)
{
    // The start fills both %4 places, so the segment counts as billed up to its own start, which
    // means nothing is charged yet. The text begins with "insert", so the recorder treats it as a
    // write even though it returns a row.
    const ResultSet r = select(QStringLiteral("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,"
                                              "jf_zhjztime) values (%1,%2,%3,%4,%4)  select SCOPE_IDENTITY() as id")
                                   .arg(sql::text(billCode), sql::text(plan), sql::text(bmCode), sql::text(start)));
    return r.rows().at(0).at(0).asInteger();
}

void BillingFixture::setNow(const QString& dateTime)
{
    m_clock.set(at(dateTime));
}

void BillingFixture::evaluateAt(const QString& dateTime, const QString& billCode)
{
    setNow(dateTime);
    m_engine->evaluation.EvaluateBill(billCode, LookupMode::ByBillCode);
}

void BillingFixture::evaluateEvery40s(const QString& from, const QString& to, const QString& billCode)
{
    const DayTime end = at(to);
    // The end is evaluated only when a step lands on it: 14:00:00 to 14:02:00 gives four
    // evaluations, while 14:00:00 to 14:01:00 gives two and leaves the clock at 14:00:40. Nothing
    // runs, and the clock stays put, when the start is later than the end.
    for (DayTime t = at(from); t <= end; t = DayTime::fromMilliseconds(t.milliseconds() + 40'000)) {
        m_clock.set(t);
        m_engine->evaluation.EvaluateBill(billCode, LookupMode::ByBillCode);
    }
}

void BillingFixture::passAt(const QString& dateTime)
{
    setNow(dateTime);
    // Reset so that an offset left by an earlier pass cannot make this one start on a later page.
    m_engine->pass.BillingPageOffset = 0;
    m_engine->RunBillingPass();
}

std::vector<DetailLine> BillingFixture::lines(qint64 segment) const
{
    QString sql = QStringLiteral("select * from cm_zd_mxb");
    if (segment != 0)
        sql += QStringLiteral(" where jf_faid=") + QString::number(segment);
    // The fixed order makes two reads of equal data comparable; LSID only settles ties between
    // lines with the same segment, start and item.
    sql += QStringLiteral(" order by jf_faid, jf_kssj, xm_code, LSID");
    const ResultSet r = select(sql);
    std::vector<DetailLine> out;
    for (const auto& row : r.rows()) {
        auto v = [&](const char* c) -> SqlValue { return row.at(size_t(r.columnIndex(QString::fromLatin1(c)))); };
        DetailLine l;
        l.billCode = v("kd_code").asText();
        l.itemCode = v("xm_code").asText();
        l.itemName = v("xm_name").asText();
        l.quantity = v("xf_number").asMoney().toSqlText();
        l.price = v("xf_price").asMoney().toSqlText();
        l.money = v("xf_money").asMoney().toSqlText();
        // Times are read strictly here, without the fallbacks of timeText() that segments() relies
        // on for its three time columns.
        l.start = v("jf_kssj").asDateTime().toSqlText();
        l.end = v("jf_jssj").asDateTime().toSqlText();
        l.entered = v("ld_time").asDateTime().toSqlText();
        l.enteredBy = v("ld_men").asText();
        l.remark = v("xf_mem").asText();
        l.bmCode = v("cp_bmcode").asText();
        l.segment = v("jf_faid").asInteger();
        l.flag = int(v("lp_flag").asInteger());
        out.push_back(l);
    }
    return out;
}

std::vector<Segment> BillingFixture::segments() const
{
    const ResultSet r = select(QStringLiteral("select * from cm_zd_jfb order by LSID"));
    std::vector<Segment> out;
    for (const auto& row : r.rows()) {
        auto v = [&](const char* c) -> SqlValue { return row.at(size_t(r.columnIndex(QString::fromLatin1(c)))); };
        Segment s;
        s.lsid = v("LSID").asInteger();
        s.billCode = v("kd_code").asText();
        s.plan = v("jf_faname").asText();
        s.bmCode = v("cp_bmcode").asText();
        s.start = timeText(v("jf_ksjztime"));
        s.billedTo = timeText(v("jf_zhjztime"));
        s.boughtOutTo = timeText(v("jf_mdtime"));
        s.state = int(v("jf_zt").asInteger());
        s.boughtOutFlag = int(v("jf_mdflag").asInteger());
        out.push_back(s);
    }
    return out;
}

Segment BillingFixture::segment(qint64 lsid) const
{
    // Reads the whole table and picks one row. An unknown id gives a default Segment, recognisable
    // by its lsid of 0.
    for (const Segment& s : segments()) {
        if (s.lsid == lsid)
            return s;
    }
    return {};
}

QString BillingFixture::snapshot() const
{
    QStringList out;
    for (const Segment& s : segments()) {
        // Chained arg() calls fill the lowest numbers still open: the id takes %1, the five
        // strings %2 to %6, and the last three calls %7 to %9. A new field must keep the calls and
        // the numbers in step.
        out << QStringLiteral("segment %1 %2 %3 %4 start=%5 to=%6 zt=%7 md=%8 mdtime=%9")
                   .arg(s.lsid)
                   .arg(s.billCode, s.plan, s.bmCode, s.start, s.billedTo)
                   .arg(s.state)
                   .arg(s.boughtOutFlag)
                   .arg(s.boughtOutTo);
    }
    for (const DetailLine& l : lines()) {
        out << QStringLiteral("line seg=%1 %2 %3 %4 qty=%5 price=%6 money=%7 %8..%9 at=%10 %11 %12 %13 flag=%14")
                   .arg(l.segment)
                   .arg(l.billCode, l.itemCode, l.itemName, l.quantity, l.price, l.money, l.start, l.end)
                   .arg(l.entered, l.enteredBy, l.remark, l.bmCode)
                   .arg(l.flag);
    }
    return out.join(QLatin1Char('\n'));
}

}  // namespace bathsrv::test
