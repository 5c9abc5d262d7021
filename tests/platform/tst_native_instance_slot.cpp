// The single-instance slot between real processes (the instance_probe program) and the OS layer's
// handling of slot names and unusable folders.
#include "platform/native_instance_slot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>
#include <vector>

#include <signal.h>

using bathsrv::platform::NativeInstanceSlot;

namespace {

// An upper bound for a loaded machine; the waits end as soon as the awaited event comes.
constexpr int kProcessTimeoutMs = 60000;

// A new name for each use keeps slots of different tests and rounds apart.
QString uniqueSlotName() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// One run of instance_probe and what it printed.
class Probe final {
public:
    // Starts the program at once, without waiting for it. An empty goFile must be left out rather
    // than passed on: the program waits for a third argument whenever there is one, and a file
    // with an empty name never appears.
    Probe(const QString& slot, const QString& quitFile, const QString& goFile = {})
    {
        QStringList arguments{slot, quitFile};
        if (!goFile.isEmpty())
            arguments << goFile;
        // Error output goes straight to the test's own, which leaves only the printed lines in
        // m_output.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(INSTANCE_PROBE), arguments);
    }
    // A failed check returns from the test early, and a first instance would then run on until its
    // quit file appears; so it is killed here.
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kProcessTimeoutMs);
        }
    }

    QProcess& process() { return m_process; }

    // Takes in whatever has arrived and counts over all output since the start, not just the new
    // part. Whole lines are compared: "first\nrestore\nrestore\n" gives 2 for "restore".
    int count(const QByteArray& line)
    {
        m_output += m_process.readAllStandardOutput();
        return int(m_output.split('\n').count(line));
    }
    // Does not use the line up: the output is kept, so asking again gives the same answer and
    // count() still sees it.
    QByteArray firstLine()
    {
        waitForAnyLine();
        return m_output.left(m_output.indexOf('\n'));
    }
    // Waits until `line` has been printed `times` times; false when the probe ended or the
    // generous timeout passed first.
    bool waitFor(const QByteArray& line, int times = 1)
    {
        const QDeadlineTimer deadline(kProcessTimeoutMs);
        while (count(line) < times) {
            // Counts once more before giving up, since the last lines may have arrived between the
            // loop's check and the end of the process.
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return count(line) >= times;
            // Short slices: a wait that brings nothing is no failure, it only lets the loop look
            // at the state and the deadline again.
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    bool finishedWith(int exitCode)
    {
        // waitForFinished also returns false for a process that had already ended, so only one
        // that is still running counts as a failure.
        if (!m_process.waitForFinished(kProcessTimeoutMs) && m_process.state() != QProcess::NotRunning)
            return false;
        m_output += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == exitCode;
    }

private:
    void waitForAnyLine()
    {
        const QDeadlineTimer deadline(kProcessTimeoutMs);
        for (;;) {
            m_output += m_process.readAllStandardOutput();
            if (m_output.contains('\n') || m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return;
            m_process.waitForReadyRead(100);
        }
    }

    QProcess m_process;
    // Everything printed so far; it only grows.
    QByteArray m_output;
};

}  // namespace

class TestInstanceSlot final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void secondStartRestoresTheFirst();
    void killedFirstDoesNotBlockLaterStarts();
    void closedFirstFreesTheSlot();
    void simultaneousStartsHaveOneFirst_data();
    void simultaneousStartsHaveOneFirst();
    void slotFilesStayInTheRuntimeFolder_data();
    void slotFilesStayInTheRuntimeFolder();
    void distinctNamesAreDistinctSlots();
    void unusableRuntimeFolderRunsEveryStartAsFirst();

private:
    // Only makes up a path, unique on each call, and creates nothing: the file's appearance,
    // through touch(), is the signal. The go files get their paths here too.
    QString quitFile() const { return m_work.filePath(QStringLiteral("quit-") + QUuid::createUuid().toString(QUuid::Id128)); }
    static void touch(const QString& path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir m_runtime;
    QTemporaryDir m_work;
    QByteArray m_savedRuntime;
};

void TestInstanceSlot::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_work.isValid());
    // The probes inherit it: every slot of this run lives in a folder of its own.
    m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestInstanceSlot::cleanupTestCase()
{
    // Null means the variable was not set before the run, which differs from set but empty.
    if (m_savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
}

void TestInstanceSlot::secondStartRestoresTheFirst()
{
    const QString slot = uniqueSlotName();
    const QString quit = quitFile();
    Probe first(slot, quit);
    QCOMPARE(first.firstLine(), QByteArray("first"));

    // The first must have counted one request after the first round and two after the second, so
    // it keeps listening after it has served one.
    for (int start = 1; start <= 2; ++start) {
        Probe second(slot, quit);
        QCOMPARE(second.firstLine(), QByteArray("second"));
        QVERIFY(second.finishedWith(0));
        QVERIFY(first.waitFor("restore", start));
    }
    // waitFor is content with more than asked for; this pins the number to exactly two.
    QCOMPARE(first.count("restore"), 2);

    touch(quit);
    QVERIFY(first.finishedWith(0));
}

void TestInstanceSlot::killedFirstDoesNotBlockLaterStarts()
{
    const QString slot = uniqueSlotName();
    const QString quit = quitFile();
    {
        Probe killed(slot, quit);
        QCOMPARE(killed.firstLine(), QByteArray("first"));
        // SIGKILL gives the process no chance to clean up, so anything it left in the runtime
        // folder must not make the next start a second instance.
        QCOMPARE(::kill(pid_t(killed.process().processId()), SIGKILL), 0);
        QVERIFY(killed.process().waitForFinished(kProcessTimeoutMs));
        QCOMPARE(killed.process().exitStatus(), QProcess::CrashExit);
    }

    Probe next(slot, quit);
    QCOMPARE(next.firstLine(), QByteArray("first"));
    // Saying "first" alone would not prove that the slot works, since a start with an unusable
    // slot also runs as first. A further start has to be turned away and its request has to
    // arrive.
    Probe second(slot, quit);
    QCOMPARE(second.firstLine(), QByteArray("second"));
    QVERIFY(second.finishedWith(0));
    QVERIFY(next.waitFor("restore"));

    touch(quit);
    QVERIFY(next.finishedWith(0));
}

void TestInstanceSlot::closedFirstFreesTheSlot()
{
    const QString slot = uniqueSlotName();
    {
        // A quit file for this probe alone: it stays in place afterwards, and the next probe would
        // end at once if it watched the same one.
        const QString quit = quitFile();
        Probe ended(slot, quit);
        QCOMPARE(ended.firstLine(), QByteArray("first"));
        touch(quit);
        QVERIFY(ended.finishedWith(0));
    }
    const QString quit = quitFile();
    Probe next(slot, quit);
    QCOMPARE(next.firstLine(), QByteArray("first"));
    touch(quit);
    QVERIFY(next.finishedWith(0));
}

void TestInstanceSlot::simultaneousStartsHaveOneFirst_data()
{
    QTest::addColumn<int>("starts");
    QTest::newRow("two") << 2;
    QTest::newRow("four") << 4;
}

void TestInstanceSlot::simultaneousStartsHaveOneFirst()
{
    QFETCH(int, starts);
    for (int round = 0; round < 3; ++round) {
        const QString slot = uniqueSlotName();
        const QString quit = quitFile();
        const QString go = quitFile();
        std::vector<std::unique_ptr<Probe>> probes;
        // All of them wait for the go file, so that process start-up times do not decide the race;
        // each looks for it about once a millisecond.
        for (int i = 0; i < starts; ++i)
            probes.push_back(std::make_unique<Probe>(slot, quit, go));
        for (auto& probe : probes)
            QVERIFY(probe->process().waitForStarted(kProcessTimeoutMs));
        touch(go);

        Probe* first = nullptr;
        // Any of them may win, so the first instance is found by what it said. The others must end
        // by themselves, with the quit file not yet there.
        for (auto& probe : probes) {
            const QByteArray said = probe->firstLine();
            if (said == "first") {
                QVERIFY2(!first, "two processes ran as the first instance");
                first = probe.get();
            } else {
                QCOMPARE(said, QByteArray("second"));
                QVERIFY(probe->finishedWith(0));
            }
        }
        QVERIFY(first);
        // Each loser sends one request: with four starts the winner prints "restore" three times.
        QVERIFY(first->waitFor("restore", starts - 1));
        touch(quit);
        QVERIFY(first->finishedWith(0));
    }
}

void TestInstanceSlot::slotFilesStayInTheRuntimeFolder_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("the program's own") << QByteArray("{CAF49BBB-AF40-4FDE-3333-E1D5AEB5BBBF}");
    QTest::newRow("parent steps") << QByteArray("../../escaped");
    QTest::newRow("absolute path") << QByteArray("/tmp/escaped");
    QTest::newRow("empty") << QByteArray();
    // Longer than a single file name may be on common file systems (255 bytes), so the name cannot
    // be used as it is.
    QTest::newRow("very long") << QByteArray(400, 'x');
    QTest::newRow("not ascii") << QByteArray("槽位");
}

void TestInstanceSlot::slotFilesStayInTheRuntimeFolder()
{
    QFETCH(QByteArray, name);
    // The runtime folder sits one level down, so that the outer folder can be searched for files
    // that ended up beside it.
    QTemporaryDir outer;
    QVERIFY(outer.isValid());
    const QString runtime = outer.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(runtime));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // Puts the run's shared folder back even when a check below returns early; later tests rely on
    // it.
    const auto restore = qScopeGuard([this] { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path())); });
    {
        // The inner block ends the slot's life while its folder still exists and the variable
        // still points there.
        NativeInstanceSlot slot(name.toStdString(), {});
        slot.open();
        QVERIFY(slot.isOpen());
        QVERIFY(!slot.isSecondInstance(0));
        QVERIFY(slot.requestDescriptor() >= 0);

        // The System filter is needed to list the socket, which is not a regular file.
        const QStringList made = QDir(runtime).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(made.size(), 2);  // the lock and the socket
        for (const QString& file : made)
            QVERIFY2(file.startsWith(QLatin1String("bathsrv-")), qPrintable(file));
        QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("run")});
    }
}

void TestInstanceSlot::distinctNamesAreDistinctSlots()
{
    // Names that differ only in characters a file name cannot hold must not share a slot.
    NativeInstanceSlot slash("slot/a", {});
    // Simply replacing the slash with an underscore would turn both names into "slot_a", and the
    // one opened later would count as second.
    NativeInstanceSlot underscore("slot_a", {});
    slash.open();
    underscore.open();
    QVERIFY(!slash.isSecondInstance(0));
    QVERIFY(!underscore.isSecondInstance(0));
}

void TestInstanceSlot::unusableRuntimeFolderRunsEveryStartAsFirst()
{
    // A regular file in the middle of the path keeps the folder from being made, whatever rights
    // the user has.
    const QString regularFile = m_work.filePath(QStringLiteral("not-a-folder"));
    touch(regularFile);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(regularFile + QStringLiteral("/run")));
    const auto restore = qScopeGuard([this] { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path())); });
    {
        const std::string name = uniqueSlotName().toStdString();
        NativeInstanceSlot one(name, {});
        // The same name on purpose: with no usable folder nothing can tell the two apart, and both
        // must run as first rather than refuse to start.
        NativeInstanceSlot two(name, {});
        one.open();
        two.open();
        QVERIFY(!one.isOpen());
        QVERIFY(!one.isSecondInstance(0));
        QVERIFY(!two.isSecondInstance(0));
        // There is nothing to listen on, which -1 reports; an open slot gives a descriptor of 0 or
        // more.
        QCOMPARE(one.requestDescriptor(), -1);
    }
}

QTEST_GUILESS_MAIN(TestInstanceSlot)
#include "tst_native_instance_slot.moc"
