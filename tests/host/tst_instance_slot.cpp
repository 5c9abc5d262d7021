// InstanceSlot as the program uses it: the registered instance hears every later start as
// restoreRequested on its own thread. Later starts run on a thread of their own here, so the
// registered instance's event loop stays free to answer them.
#include "host/instance_slot.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <thread>

using bathsrv::InstanceSlot;

namespace {

// An upper limit, not a delay: the QTRY_ macros run the event loop and go on as soon as their
// condition holds, so a passing case does not wait this long.
constexpr int kTimeoutMs = 60000;

// A fresh name per call keeps the cases apart, so a slot held in one case cannot turn the first
// instance of another into a second one.
QString uniqueSlotName() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// A later start of the program on another thread; finished() tells whether it ended as a second
// instance.
// A `bathsrv status` on another thread; finished() tells when the answer came.
class StatusAsk final {
public:
    // The name is captured by value because the thread can still be running after the
    // constructor's argument is gone.
    explicit StatusAsk(const QString& name)
        : m_thread([this, name] {
              // The reply is written before the flag. Storing the atomic flag publishes the plain
              // reply, so a reader that has seen done() return true may read it without a lock.
              m_reply = InstanceSlot::queryStatus(name, kTimeoutMs);
              m_done = true;
          })
    {
    }
    // Joining runs before any member is destroyed, so the thread can still write to them when a
    // failed check leaves the test early. The joining thread handles no events meanwhile.
    ~StatusAsk() { m_thread.join(); }
    bool done() const { return m_done; }
    const bathsrv::platform::InstanceStatusReply& reply() const { return m_reply; }

private:
    std::atomic<bool> m_done = false;
    bathsrv::platform::InstanceStatusReply m_reply;
    // Must stay the last member. Members are initialised in declaration order and the thread
    // starts at once, so the flag and the reply have to exist before it writes to them.
    std::thread m_thread;
};

// Makes its InstanceSlot on the worker thread, so that object belongs to the worker and not to the
// thread of the registered instance. The flag is set while the slot is still in scope; only the
// join in the destructor tells that the slot is gone too.
class LaterStart final {
public:
    explicit LaterStart(const QString& name)
        : m_thread([this, name] {
              InstanceSlot slot(name);
              slot.OpenInstanceSlot();
              m_second = slot.IsSecondInstance();
              m_done = true;
          })
    {
    }
    ~LaterStart() { m_thread.join(); }
    bool done() const { return m_done; }
    bool wasSecond() const { return m_second; }

private:
    std::atomic<bool> m_done = false;
    std::atomic<bool> m_second = false;
    // Last for the same reason as in StatusAsk: both flags must be initialised before the thread
    // can set them.
    std::thread m_thread;
};

}  // namespace

// The cases share the process environment: initTestCase points XDG_RUNTIME_DIR at m_runtime, and a
// case that changes a variable has to put it back for those that follow.
class TestHostInstanceSlot final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void defaultName_data();
    void defaultName();
    void restoreRequestedOncePerLaterStart();
    void registeredInstanceAsksNobody();
    void isSecondInstanceOpensTheSlotItself();
    void closedSlotLetsTheNextStartRegister();
    void closingWhileAnsweringARequest();
    void slotThatCannotBeMadeLetsEveryStartRun();
    void statusRequestIsAnsweredBySource_data();
    void statusRequestIsAnsweredBySource();
    void statusOfAFreeSlot();

private:
    QTemporaryDir m_runtime;
    // Null when the variable was not set, which differs from set but empty; cleanupTestCase relies
    // on that difference.
    QByteArray m_savedRuntime;
};

// Runs before the cases. If the temporary directory is not valid, Qt Test runs none of them, so
// they do not fall back to the user's own runtime directory.
void TestHostInstanceSlot::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestHostInstanceSlot::cleanupTestCase()
{
    if (m_savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
}

void TestHostInstanceSlot::defaultName_data()
{
    // The flag is needed beside the value because an unset variable and an empty one are separate
    // inputs, although both must give the built-in name.
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    const QString program = QStringLiteral("{CAF49BBB-AF40-4FDE-3333-E1D5AEB5BBBF}");
    QTest::newRow("unset") << false << QByteArray() << program;
    QTest::newRow("empty") << true << QByteArray("") << program;
    QTest::newRow("set") << true << QByteArray("test-run-7") << QStringLiteral("test-run-7");
}

void TestHostInstanceSlot::defaultName()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    const QByteArray saved = qgetenv("BATHSRV_INSTANCE_SLOT");
    // QCOMPARE returns from the function on failure, so the restore sits in a scope guard and not
    // after the comparison.
    const auto restore = qScopeGuard([&] {
        if (saved.isNull())
            qunsetenv("BATHSRV_INSTANCE_SLOT");
        else
            qputenv("BATHSRV_INSTANCE_SLOT", saved);
    });
    if (set)
        qputenv("BATHSRV_INSTANCE_SLOT", value);
    else
        qunsetenv("BATHSRV_INSTANCE_SLOT");
    QCOMPARE(InstanceSlot::defaultName(), expected);
}

void TestHostInstanceSlot::restoreRequestedOncePerLaterStart()
{
    const QString name = uniqueSlotName();
    InstanceSlot first(name);
    first.OpenInstanceSlot();
    QVERIFY(!first.IsSecondInstance());

    QThread* const mainThread = QThread::currentThread();
    int onMainThread = 0;
    // With this as the context object the handler runs on the test object's thread, so the plain
    // counter needs no lock. The comparison adds 0 or 1.
    connect(&first, &InstanceSlot::restoreRequested, this, [&] { onMainThread += QThread::currentThread() == mainThread; });
    QSignalSpy restores(&first, &InstanceSlot::restoreRequested);

    for (int start = 1; start <= 3; ++start) {
        LaterStart later(name);
        // Waiting here has to run the event loop, because the first instance answers from it. The
        // thread is joined at the end of each round, so the starts come one after another.
        QTRY_VERIFY_WITH_TIMEOUT(later.done(), kTimeoutMs);
        QVERIFY(later.wasSecond());
        // A wait of its own, since the later start may finish before the signal has reached the
        // spy.
        QTRY_COMPARE_WITH_TIMEOUT(restores.size(), start, kTimeoutMs);
    }
    // Nothing more arrives afterwards.
    QTest::qWait(200);
    QCOMPARE(restores.size(), 3);
    QCOMPARE(onMainThread, 3);
}

void TestHostInstanceSlot::registeredInstanceAsksNobody()
{
    InstanceSlot first(uniqueSlotName());
    // Attached before the slot is opened, so a request sent by opening it would be counted as
    // well.
    QSignalSpy restores(&first, &InstanceSlot::restoreRequested);
    first.OpenInstanceSlot();
    QVERIFY(!first.IsSecondInstance());
    QVERIFY(!first.IsSecondInstance());
    QTest::qWait(100);
    QCOMPARE(restores.size(), 0);
    QCOMPARE(first.applicationWindow(), quintptr(0));
}

void TestHostInstanceSlot::isSecondInstanceOpensTheSlotItself()
{
    const QString name = uniqueSlotName();
    InstanceSlot first(name);
    // No OpenInstanceSlot call before this: if the query did not register the slot itself, the
    // later start would find it free and wasSecond() would be false.
    QVERIFY(!first.IsSecondInstance());
    LaterStart later(name);
    QTRY_VERIFY_WITH_TIMEOUT(later.done(), kTimeoutMs);
    QVERIFY(later.wasSecond());
}

void TestHostInstanceSlot::closedSlotLetsTheNextStartRegister()
{
    const QString name = uniqueSlotName();
    InstanceSlot first(name);
    first.OpenInstanceSlot();
    QVERIFY(!first.IsSecondInstance());
    first.CloseInstanceSlot();
    first.CloseInstanceSlot();  // twice is harmless

    // The first object is still alive here, so the name has been given up by CloseInstanceSlot and
    // not by the destructor.
    InstanceSlot next(name);
    next.OpenInstanceSlot();
    QVERIFY(!next.IsSecondInstance());
    QSignalSpy restores(&next, &InstanceSlot::restoreRequested);
    LaterStart later(name);
    QTRY_VERIFY_WITH_TIMEOUT(later.done(), kTimeoutMs);
    QVERIFY(later.wasSecond());
    QTRY_COMPARE_WITH_TIMEOUT(restores.size(), 1, kTimeoutMs);
}

void TestHostInstanceSlot::closingWhileAnsweringARequest()
{
    // A handler may end the program's hold on the slot from inside the request it answers.
    const QString name = uniqueSlotName();
    InstanceSlot first(name);
    QVERIFY(!first.IsSecondInstance());
    // Connected before the spy, and slots run in connection order: once the spy has counted the
    // signal, the slot has already been closed from inside the emission.
    connect(&first, &InstanceSlot::restoreRequested, &first, &InstanceSlot::CloseInstanceSlot);
    QSignalSpy restores(&first, &InstanceSlot::restoreRequested);
    {
        // The later start must still learn that it is second, although the slot closes during its
        // request. The inner scope joins its thread before the name is tried again.
        LaterStart later(name);
        QTRY_COMPARE_WITH_TIMEOUT(restores.size(), 1, kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(later.done(), kTimeoutMs);
        QVERIFY(later.wasSecond());
    }
    QTest::qWait(100);  // the notifier's deferred deletion runs

    InstanceSlot next(name);
    QVERIFY(!next.IsSecondInstance());
}

void TestHostInstanceSlot::slotThatCannotBeMadeLetsEveryStartRun()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString regularFile = work.filePath(QStringLiteral("file"));
    QFile file(regularFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The path runs through a regular file, so no directory can exist or be created there.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(regularFile + QStringLiteral("/run")));
    // Goes back to the test directory and not to the value saved at the start, because the cases
    // after this one still need it.
    const auto restore = qScopeGuard([this] { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path())); });

    const QString name = uniqueSlotName();
    InstanceSlot one(name);
    InstanceSlot two(name);
    one.OpenInstanceSlot();
    two.OpenInstanceSlot();
    QVERIFY(!one.IsSecondInstance());
    QVERIFY(!two.IsSecondInstance());
}


void TestHostInstanceSlot::statusRequestIsAnsweredBySource_data()
{
    QTest::addColumn<bool>("withSource");
    // Carried as int so that the column has a built-in type; the test casts the reply's outcome in
    // the same way.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("text");
    using Outcome = bathsrv::platform::InstanceStatusReply::Outcome;
    QTest::newRow("source set") << true << int(Outcome::Answered) << QByteArray("{\"connected\":true}");
    QTest::newRow("no source: closed unanswered") << false << int(Outcome::NoAnswer) << QByteArray();
}

// The status goes to the asking process of the same user, asked on the registering thread;
// a status request never restores the window.
void TestHostInstanceSlot::statusRequestIsAnsweredBySource()
{
    QFETCH(bool, withSource);
    QFETCH(int, outcome);
    QFETCH(QByteArray, text);
    const QString name = uniqueSlotName();
    InstanceSlot first(name);
    QVERIFY(!first.IsSecondInstance());
    QSignalSpy restores(&first, &InstanceSlot::restoreRequested);
    QThread* const mainThread = QThread::currentThread();
    int asked = 0;
    if (withSource) {
        first.setStatusSource([&] {
            asked += QThread::currentThread() == mainThread;
            return QByteArray("{\"connected\":true}");
        });
    }
    // Asking twice shows that one answer does not use up the source, and that an unanswered
    // request leaves the slot able to take another.
    for (int request = 1; request <= 2; ++request) {
        StatusAsk ask(name);
        QTRY_VERIFY_WITH_TIMEOUT(ask.done(), kTimeoutMs);
        QCOMPARE(int(ask.reply().outcome), outcome);
        QCOMPARE(QByteArray::fromStdString(ask.reply().text), text);
    }
    QCOMPARE(asked, withSource ? 2 : 0);
    QCOMPARE(restores.size(), 0);
    // The slot still hands later starts over.
    LaterStart later(name);
    QTRY_VERIFY_WITH_TIMEOUT(later.done(), kTimeoutMs);
    QVERIFY(later.wasSecond());
    QTRY_COMPARE_WITH_TIMEOUT(restores.size(), 1, kTimeoutMs);
}

// Nobody registered, or the one who did has closed the slot: no instance runs.
void TestHostInstanceSlot::statusOfAFreeSlot()
{
    const QString name = uniqueSlotName();
    // Can be asked directly on this thread: with nobody registered, no event loop here has to stay
    // free for the answer.
    QCOMPARE(int(InstanceSlot::queryStatus(name, kTimeoutMs).outcome),
             int(bathsrv::platform::InstanceStatusReply::Outcome::NoInstance));
    {
        InstanceSlot first(name);
        QVERIFY(!first.IsSecondInstance());
        first.setStatusSource([] { return QByteArray("{}"); });
        // Closing with a source still set must give NoInstance afterwards, not the NoAnswer of a
        // registered instance without a source.
        first.CloseInstanceSlot();
    }
    QCOMPARE(int(InstanceSlot::queryStatus(name, kTimeoutMs).outcome),
             int(bathsrv::platform::InstanceStatusReply::Outcome::NoInstance));
}

QTEST_GUILESS_MAIN(TestHostInstanceSlot)
#include "tst_instance_slot.moc"
