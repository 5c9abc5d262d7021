/*
 * Checks a fixed-point amount counted in units of one ten-thousandth, from parsing text or a
 * double, through multiplication, to the two-decimal text for SQL. Where a result falls halfway
 * between two steps, the expected values round it to the even neighbour.
 */
#include "shared/money.h"

#include <QTest>

using bathsrv::Money;

class TestMoney : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // 76250 units are 7.625, a tie that goes to the even 7.62, while 7.635 goes up to 7.64. A
    // single unit to either side decides by distance instead.
    void sqlText_data()
    {
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QString>("text");
        QTest::newRow("tie to even down") << qint64(76250) << QStringLiteral("7.62");
        QTest::newRow("tie to even up") << qint64(76350) << QStringLiteral("7.64");
        QTest::newRow("above tie") << qint64(76251) << QStringLiteral("7.63");
        QTest::newRow("below tie") << qint64(76249) << QStringLiteral("7.62");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0.00");
        QTest::newRow("below one") << qint64(5000) << QStringLiteral("0.50");
        QTest::newRow("negative tie by magnitude") << qint64(-76250) << QStringLiteral("-7.62");
        // -0.0049 rounds to zero, and the minus sign has to go with it.
        QTest::newRow("negative rounds to zero") << qint64(-49) << QStringLiteral("0.00");
        QTest::newRow("large") << qint64(1234567890123) << QStringLiteral("123456789.01");
    }
    void sqlText()
    {
        QFETCH(qint64, units);
        QFETCH(QString, text);
        QCOMPARE(Money::fromUnits(units).toSqlText(), text);
    }

    // The product of two unit counts carries the scale twice: 5000 * 152500 is 762500000, and
    // dividing by 10000 gives 76250. Rounding happens at that division, so 0.5 units become 0 and
    // 1.5 become 2.
    void times_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<qint64>("units");
        QTest::newRow("half of 15.25") << QStringLiteral("0.5") << QStringLiteral("15.25") << qint64(76250);
        QTest::newRow("half of 40") << QStringLiteral("0.5") << QStringLiteral("40") << qint64(200000);
        QTest::newRow("tie to even at 1e-4") << QStringLiteral("0.5") << QStringLiteral("0.0001") << qint64(0);
        QTest::newRow("tie to even up at 1e-4") << QStringLiteral("0.5") << QStringLiteral("0.0003") << qint64(2);
        QTest::newRow("negative") << QStringLiteral("-1") << QStringLiteral("2.5") << qint64(-25000);
    }
    void times()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(qint64, units);
        QCOMPARE(Money::parse(a)->times(*Money::parse(b)).units(), units);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("units");
        QTest::newRow("decimal column text") << QStringLiteral("150.0000") << true << qint64(1500000);
        QTest::newRow("blanks and sign") << QStringLiteral(" -7.625 ") << true << qint64(-76250);
        QTest::newRow("five decimals tie even") << QStringLiteral("0.00005") << true << qint64(0);
        // 0.00015 is 1.5 units, another tie, and the even neighbour is 2.
        QTest::newRow("five decimals above") << QStringLiteral("0.00015") << true << qint64(2);
        QTest::newRow("leading point") << QStringLiteral(".5") << true << qint64(5000);
        QTest::newRow("empty") << QString() << false << qint64(0);
        QTest::newRow("letters") << QStringLiteral("12a") << false << qint64(0);
        QTest::newRow("exponent") << QStringLiteral("1e2") << false << qint64(0);
        QTest::newRow("two points") << QStringLiteral("1.2.3") << false << qint64(0);
        // The number, about 1e20, is beyond a qint64 even before scaling to units, so parse has to
        // refuse it instead of wrapping round.
        QTest::newRow("overflow") << QStringLiteral("99999999999999999999") << false << qint64(0);
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, units);
        const auto m = Money::parse(text);
        QCOMPARE(m.has_value(), valid);
        // Refused rows carry 0 as a filler that is not compared.
        if (valid)
            QCOMPARE(m->units(), units);
    }

    void fromDoubleRoundsToTenThousandths()
    {
        // The sum is slightly above 0.3 in binary; rounding to whole units removes the excess.
        QCOMPARE(Money::fromDouble(0.1 + 0.2)->units(), qint64(3000));
        QCOMPARE(Money::fromDouble(20.0 * 7)->units(), qint64(1400000));
        QVERIFY(!Money::fromDouble(std::numeric_limits<double>::quiet_NaN()));
    }
};

// Creates no application object, as these tests use nothing that needs one.
QTEST_APPLESS_MAIN(TestMoney)
#include "tst_money.moc"
