/*
 * Runs a program under test, optionally on a faked clock, and splits its stdout into time-stamped
 * lines. The environment is built first and handed to the constructor, which starts the program at
 * once. Output is taken in only when a waiting, stopping or describing method calls read(), so
 * lines(), texts() and stampsOk() show the state as of the last such call.
 */
#include "support/stamped_process.h"

#include <csignal>

#include <sys/types.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace bathsrv::test {

QString fakeTimeLibrary()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("faketime"));
    if (program.isEmpty())
        return {};
    // The library is looked for relative to the executable: /usr/bin/faketime leads to /usr/bin/..
    // and so to /usr/lib. The canonical path returned below has the ".." and any symbolic links
    // resolved.
    const QDir prefix(QFileInfo(program).absolutePath() + QStringLiteral("/.."));
    for (const char* candidate : {"lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                                  "lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1", "lib/faketime/libfaketimeMT.so.1"}) {
        const QString path = prefix.filePath(QString::fromLatin1(candidate));
        if (QFile::exists(path))
            return QFileInfo(path).canonicalFilePath();
    }
    return {};
}

QProcessEnvironment programEnvironment(int clockSpeed, const QString& start)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // faketime preloads its library ahead of the sanitizer runtime; only that check is off.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already set are kept in front, separated by a colon.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    if (clockSpeed > 0 || !start.isEmpty()) {
        // A start of 2026-06-15 14:00:00 at speed 60 gives "@2026-06-15 14:00:00 x60"; speed alone
        // gives "+0 x60", which begins at the real time.
        QString faked = start.isEmpty() ? QStringLiteral("+0") : QLatin1Char('@') + start;
        if (clockSpeed > 0)
            faked += QStringLiteral(" x%1").arg(clockSpeed);
        env.insert(QStringLiteral("LD_PRELOAD"), fakeTimeLibrary());
        env.insert(QStringLiteral("FAKETIME"), faked);
    }
    return env;
}

StampedProcess::StampedProcess(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment, const QString& workingDirectory)
{
    if (!workingDirectory.isEmpty())
        m_process.setWorkingDirectory(workingDirectory);
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
}

StampedProcess::~StampedProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(30'000);
    }
}

bool StampedProcess::started(int timeoutMs)
{
    return m_process.waitForStarted(timeoutMs);
}

QStringList StampedProcess::texts() const
{
    QStringList all;
    for (const StampedLine& line : m_lines)
        all << line.text;
    return all;
}

bool StampedProcess::waitFor(const std::function<bool(const QList<StampedLine>&)>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // QProcess notices the program's end only inside a wait call, so output that arrived with
        // the end is read and tested here before the state check below gives up.
        read();
        if (done(m_lines))
            return true;
        if (m_process.state() == QProcess::NotRunning || timer.elapsed() > timeoutMs)
            return false;
        // Short waits keep the overall time limit effective when the program prints nothing.
        m_process.waitForReadyRead(100);
    }
}

int StampedProcess::terminate(int timeoutMs)
{
    m_process.terminate();
    if (!m_process.waitForFinished(timeoutMs))
        return -1;
    read();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

int StampedProcess::waitForExit(int timeoutMs)
{
    // waitForFinished() also returns false for a program that has already ended, so only one still
    // running is reported as a hang.
    if (!m_process.waitForFinished(timeoutMs) && m_process.state() != QProcess::NotRunning)
        return -1;
    read();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

int StampedProcess::interrupt(int timeoutMs)
{
    // The process id is 0 once the program has ended, and kill() with 0 would signal the test's
    // own process group.
    if (m_process.state() == QProcess::NotRunning)
        return -1;
    ::kill(pid_t(m_process.processId()), SIGINT);
    if (!m_process.waitForFinished(timeoutMs))
        return -1;
    read();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString StampedProcess::describe()
{
    // Reading stderr empties it, so a second call shows only what was written to it since the
    // first.
    read();
    QStringList all;
    for (const StampedLine& l : m_lines)
        all << (l.at.isValid() ? l.at.toString(Qt::ISODate) + u' ' : QString()) + l.text;
    return all.join(QStringLiteral(" / ")) + QStringLiteral(" | stderr: ")
         + QString::fromUtf8(m_process.readAllStandardError());
}

void StampedProcess::read()
{
    static const QRegularExpression stamp(QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (.*)$)"));
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    // Only complete lines are taken; the rest waits in m_pending for the next call. After "a\nb"
    // the line "a" is added and "b" stays. Decoding whole lines also keeps a multi-byte character
    // intact when it arrives in two pieces.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        // Windows programs end their lines with CR LF.
        const QString text = QString::fromUtf8(m_pending.left(end > 0 && m_pending[end - 1] == '\r' ? end - 1 : end));
        m_pending.remove(0, end + 1);
        const auto match = stamp.match(text);
        // Once false it stays false, whatever later lines look like. The unstamped line is still
        // kept, with an invalid time.
        m_stampsOk = m_stampsOk && match.hasMatch();
        if (match.hasMatch())
            m_lines << StampedLine{QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                   match.captured(2)};
        else
            m_lines << StampedLine{QDateTime(), text};
    }
}

}  // namespace bathsrv::test
