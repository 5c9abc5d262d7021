// A fetched result keeps values as the driver gave them and makes them SqlValues when read:
// what goes in must come out the same, typed as before, whichever way it was stored.
#include "db/result_set.h"
#include "shared/failure.h"

#include <QTest>

#include <stdexcept>

using namespace bathsrv;

class TestResultSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readBack()
    {
        ResultSet r;
        r.columns = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // Values appended singly carry no row mark; the column count divides them. With three
        // columns, values one to three form row 0 and four to six row 1. appendRow then adds a
        // whole row, so one result mixes both ways of storing.
        r.appendNull();
        r.appendInteger(-5);
        r.appendFloat(2.5);
        r.appendUtf8("\xE8\xB6\xB3\xE6\xB5\xB4", 6);
        r.appendUtf8("", 0);
        // The length is passed because a zero byte sits in the middle; counting up to the
        // terminator would keep just the first letter.
        r.appendUtf8("a\0b", 3);
        r.appendRow({SqlValue::decimal(QStringLiteral("150.0000")),
                     SqlValue::dateTime(DayTime::fromMilliseconds(46095LL * DayTime::kMsPerDay + 61'500)),
                     SqlValue::text(QStringLiteral("x"))});
        QCOMPARE(r.rowCount(), std::size_t(3));
        QVERIFY(!r.isEmpty());

        const ResultSet::Rows rows = r.rows();
        QCOMPARE(rows.size(), std::size_t(3));
        QVERIFY(rows[0][0].isNull());
        QCOMPARE(rows[0][1].type(), SqlValue::Type::Integer);
        QCOMPARE(rows[0][1].asInteger(), qint64(-5));
        QCOMPARE(rows[0][2].type(), SqlValue::Type::Float);
        QCOMPARE(rows[0][2].asFloat(), 2.5);

        QCOMPARE(rows[1][0].type(), SqlValue::Type::Text);
        QCOMPARE(rows[1][0].asText(), QStringLiteral("足浴"));
        QCOMPARE(rows[1][1].type(), SqlValue::Type::Text);
        // QString equality treats null and empty strings as equal, so the text comparison below
        // could not by itself tell an empty text from NULL.
        QVERIFY(!rows[1][1].isNull());
        QCOMPARE(rows[1][1].asText(), QString());
        QCOMPARE(rows[1][2].asText(), QString::fromUtf8("a\0b", 3));

        QCOMPARE(rows[2][0].type(), SqlValue::Type::Decimal);
        QCOMPARE(rows[2][0].asText(), QStringLiteral("150.0000"));
        QCOMPARE(rows[2][1].type(), SqlValue::Type::DateTime);
        // The value was 46095 whole days plus 61,500 ms. The text shows whole seconds, 00:01:01,
        // while the milliseconds below keep the odd half second: 46095 * 86,400,000 + 61,500 =
        // 3982608061500.
        QCOMPARE(rows[2][1].asText(), QStringLiteral("2026-03-14 00:01:01"));
        QCOMPARE(rows[2][1].asDateTime().milliseconds(), qint64(3982608061500));
        QCOMPARE(rows.back().back().asText(), QStringLiteral("x"));

        QStringList seen;
        for (const ResultSet::Row row : rows) {
            QStringList cells;
            for (const SqlValue value : row)
                cells << (value.isNull() ? QStringLiteral("NULL") : value.asText());
            seen << cells.join(QLatin1Char('|'));
        }
        // 11 counts bytes: six for the two Chinese characters, two for the bars around the empty
        // text, and three for a, zero, b.
        QCOMPARE(seen, (QStringList{QStringLiteral("NULL|-5|2.5"), QString::fromUtf8("足浴||a\0b", 11),
                                    QStringLiteral("150.0000|2026-03-14 00:01:01|x")}));
    }

    void outOfRange()
    {
        ResultSet r;
        r.columns = {QStringLiteral("only")};
        r.appendInteger(1);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, r.rows().at(1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, r.rows().at(0).at(1));
        QCOMPARE(r.rows().at(0).at(0).asInteger(), qint64(1));
        // Neither columns nor values: a width of zero must still give an empty range.
        const ResultSet none;
        QVERIFY(none.isEmpty());
        QVERIFY(none.rows().empty());
        QVERIFY(none.rows().begin() == none.rows().end());
    }

    void rowOfTheWrongWidth()
    {
        ResultSet r;
        r.columns = {QStringLiteral("a"), QStringLiteral("b")};
        try {
            r.appendRow({SqlValue::integer(1)});
            QFAIL("a row of one value went into two columns");
        } catch (const Failure& f) {
            QCOMPARE(f.message(), QStringLiteral("A row of 1 values for 2 columns"));
        }
        // The refused row must leave nothing behind; one stray value would shift the values
        // appended after it into the wrong columns.
        QVERIFY(r.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestResultSet)
#include "tst_result_set.moc"
