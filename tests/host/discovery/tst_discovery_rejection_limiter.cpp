#include "host/discovery/discovery_rejection_limiter.h"

#include <QTest>

using bathsrv::DiscoveryRejectionLimiter;

class TestDiscoveryRejectionLimiter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oncePerSenderPerWindow()
    {
        DiscoveryRejectionLimiter limiter;
        const qint64 w = DiscoveryRejectionLimiter::kWindowMs;
        QVERIFY(limiter.shouldLog(1, 0));
        QVERIFY(!limiter.shouldLog(1, 1));
        QVERIFY(!limiter.shouldLog(1, w - 1));
        QVERIFY(limiter.shouldLog(2, 5));  // another sender has its own window
        QVERIFY(limiter.shouldLog(1, w));
        QVERIFY(!limiter.shouldLog(1, w + 10));
        QVERIFY(!limiter.shouldLog(2, w));
        QVERIFY(limiter.shouldLog(2, w + 5));
    }

    // Many distinct senders within one window (forged sources): what is remembered stays bounded;
    // once entries expire, new senders are logged again.
    void boundedUnderManySenders()
    {
        DiscoveryRejectionLimiter limiter;
        const qsizetype cap = DiscoveryRejectionLimiter::kMaxTracked;
        for (quint32 s = 0; s < quint32(cap); ++s)
            QVERIFY(limiter.shouldLog(s, 0));
        QVERIFY(!limiter.shouldLog(quint32(cap), 1));
        QVERIFY(!limiter.shouldLog(0, 2));
        QVERIFY(limiter.shouldLog(quint32(cap) + 1, DiscoveryRejectionLimiter::kWindowMs));
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryRejectionLimiter)
#include "tst_discovery_rejection_limiter.moc"
