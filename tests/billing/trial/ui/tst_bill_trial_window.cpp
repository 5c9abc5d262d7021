// The 计费试算 window on Qt's offscreen platform, over a real SQLite database: what a person
// types and clicks, and what the window then shows.
#include "billing/trial/trial_desk.h"
#include "billing/trial/ui/bill_trial_window.h"
#include "support/billing_fixture.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace bathsrv;
using namespace bathsrv::test;

namespace {

// Fills in the fields of BillTrialWindow, clicks its buttons and compares the printed text with
// worked amounts. Each test builds its own fixture, lets fill() store two plans and a part-billed
// stay, then puts a TrialDesk on that database and the window on the desk, so nothing carries over
// between tests. The expected figures rest on the prices and instants in fill(); change one and
// the other must follow.
QDateTime when(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A front desk's day: an hour room and a chess room, with a bill charged for a while.
void fill(BillingFixture& f)
{
    PlanRow room = standardHourPlan();
    room.name = QStringLiteral("钟点房");
    room.basicName = QStringLiteral("钟点房费");
    room.incName = QStringLiteral("钟点房加时");
    f.addPlan(room);
    PlanRow chess;
    chess.name = QStringLiteral("棋牌室");
    chess.unit = QStringLiteral("分钟");
    chess.basicCode = QStringLiteral("QP01");
    chess.basicName = QStringLiteral("棋牌费");
    chess.incCode = QStringLiteral("QP02");
    chess.incName = QStringLiteral("棋牌加时");
    chess.basicLength = 60;
    chess.basicPrice = QStringLiteral("50.00");
    chess.incLength = 15;
    chess.incPrice = QStringLiteral("10.00");
    chess.wholeThreshold = 5;
    f.addPlan(chess);
    f.openBill(QStringLiteral("KD2026121301"));
    f.addSegment(QStringLiteral("KD2026121301"), QStringLiteral("钟点房"), QStringLiteral("2026-12-13 14:00:00"),
                 QStringLiteral("牡丹厅"));
    // The first evaluation charges the basic 100.00 up to 16:00. The second, eleven minutes past
    // that, adds half an increment, 20.00, up to 16:30, so the bill stands at 120.00 before any
    // preview.
    f.evaluateAt(QStringLiteral("2026-12-13 14:00:30"), QStringLiteral("KD2026121301"));
    f.evaluateAt(QStringLiteral("2026-12-13 16:11:20"), QStringLiteral("KD2026121301"));
}

}  // namespace

class TestBillTrialWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void previewOfATypedBill()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        fill(f);
        TrialDesk desk(f.db());
        BillTrialWindow window(desk);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Typed keys are inserted into what the field already holds, so this relies on it starting
        // empty; the setText further down replaces the whole code instead.
        QTest::keyClicks(&window.billCode(), QStringLiteral("KD2026121301"));
        window.previewAt().setDateTime(when("2026-12-13 16:41:20"));
        QTest::mouseClick(&window.previewButton(), Qt::LeftButton);
        const QStringList shown = window.previewResult().toPlainText().split(QLatin1Char('\n'));
        // 16:41:20 is past the billed-up-to time of 16:30, so another half increment falls due, to
        // 17:00: 120.00 + 20.00 = 140.00. It is shown as added to a line because fill() already
        // left a JZ line.
        QCOMPARE(shown.value(3), QStringLiteral("  累加 JZ 钟点房加时 +0.50 +20.00，止于 2026-12-13 17:00:00"));
        QCOMPARE(shown.value(shown.size() - 2), QStringLiteral("计时费用：此前 120.00，计费后 140.00"));

        window.billCode().setText(QStringLiteral("KD404"));
        QTest::mouseClick(&window.previewButton(), Qt::LeftButton);
        QCOMPARE(window.previewResult().toPlainText(), QStringLiteral("没有账单 KD404"));
    }

    void planChosenFromTheDatabase()
    {
        BillingFixture f;
        QVERIFY(f.ok());
        fill(f);
        TrialDesk desk(f.db());
        BillTrialWindow window(desk);
        QCOMPARE(window.plan().count(), 2);
        QCOMPARE(window.plan().itemText(0), QStringLiteral("钟点房"));
        QCOMPARE(window.plan().itemText(1), QStringLiteral("棋牌室"));

        // Index 1 is the chess room only because the list keeps the order in which fill() added
        // the plans.
        window.plan().setCurrentIndex(1);
        window.from().setDateTime(when("2026-12-13 10:00:00"));
        window.to().setDateTime(when("2026-12-13 11:30:00"));
        QTest::mouseClick(&window.tryButton(), Qt::LeftButton);
        const QStringList shown = window.tryResult().toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // 90 minutes: the basic 60 cost 50.00 and two increments of 15 cost 10.00 each, 70.00 in
        // all. The stay ends exactly on an increment's end, so no part increment is charged.
        QCOMPARE(shown.last(), QStringLiteral("2026-12-13 11:30:00 结账，计时费用合计 70.00"));
    }

    // The window as a person sees it, for the README. Writes only when BATHSRV_SCREENSHOTS
    // names a folder.
    void screenshot()
    {
        const QString folder = qEnvironmentVariable("BATHSRV_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("set BATHSRV_SCREENSHOTS=<folder> to write bill_trial_window.png");
        BillingFixture f;
        QVERIFY(f.ok());
        fill(f);
        TrialDesk desk(f.db());
        BillTrialWindow window(desk);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A tab widget shows only its current page, so the page has to be chosen before the grab.
        window.tabs().setCurrentIndex(1);
        window.plan().setCurrentIndex(0);
        window.room().setText(QStringLiteral("牡丹厅"));
        window.from().setDateTime(when("2026-12-13 14:00:00"));
        window.to().setDateTime(when("2026-12-13 17:20:00"));
        QTest::mouseClick(&window.tryButton(), Qt::LeftButton);
        QTest::qWait(50);
        // save() does not create the folder; if it is missing, save() returns false and the test
        // fails.
        QVERIFY(window.grab().save(folder + QStringLiteral("/bill_trial_window.png")));
    }
};

// Widgets need the QApplication that this macro creates.
QTEST_MAIN(TestBillTrialWindow)
#include "tst_bill_trial_window.moc"
