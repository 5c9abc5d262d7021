#pragma once

#include "shared/day_time.h"
#include "shared/money.h"

#include <QString>

// Every SQL text the billing engine sends, built in one place. These are the texts the
// front-desk database has always received from the billing service, byte for byte.
namespace bathsrv::billing_sql {

// Removes the segments of every bill that is no longer open.
QString deleteSegmentsOfClosedBills();
// One page of open segments: at most offset + 5 rows, skipping the first `offset` open ones.
// Both the page and the skipped rows are selected by the same open condition, so a segment
// whose state is NULL cannot keep every page non-empty.
QString openSegmentPage(qint64 offset);
// The open segments of a bill (ByBillCode) or one segment (BySegmentId), joined with their plans.
QString segmentsOfBill(const QString& billCode);
QString segmentById(const QString& segmentId);
QString closeSegment(qint64 lsid);
QString insertSegment(const QString& billCode, const QString& planName, const QString& bmCode, DayTime start);
QString setBilledUpTo(qint64 lsid, DayTime billedUpTo);

QString collectingLineExists(const QString& billCode, const QString& itemCode, qint64 segmentId);
QString addToCollectingLine(const QString& billCode, const QString& itemCode, qint64 segmentId, DayTime end,
                            Money quantity, Money amount);
QString insertDetailLine(const QString& billCode, const QString& lineId, const QString& itemCode,
                         const QString& itemName, Money quantity, Money price, Money amount, DayTime start,
                         DayTime end, DayTime entered, qint64 segmentId, const QString& bmCode);
QString sumSegmentMoney(qint64 segmentId);

QString deleteChargesForFirstBuyout(qint64 lsid);
QString markFirstBuyout(qint64 lsid, char state, char followUpFlag, DayTime end);
QString deleteChargesForSecondBuyout(qint64 lsid);
QString markSecondBuyout(qint64 lsid, char state, DayTime end);

}  // namespace bathsrv::billing_sql
