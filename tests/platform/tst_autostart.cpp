// Automatic start on Linux: the desktop autostart entry, where it goes, what it holds, and the
// failure when it cannot be written. Every folder is a temporary one: the real /etc/xdg and
// ~/.config are never touched.
#include "host/auto_start.h"
#include "platform/autostart.h"
#include "shared/failure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using bathsrv::Failure;
using bathsrv::RegisterAutoStart;

namespace {

// The order counts: m_saved is filled in this order and put back by index.
const char* const kVariables[] = {"XDG_CONFIG_DIRS", "XDG_CONFIG_HOME", "HOME"};

// The expected file byte for byte, so key order and the last line feed count too. exec goes in
// unchanged: callers pass it already quoted and escaped.
QByteArray entryFor(const QByteArray& exec)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=后台服务程序\n"
           "Exec=" + exec + "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace

// Every test function and every data row works in a new temporary root, with the three variables
// that steer the folder choice pointing into it. The tests call RegisterAutoStart for real and
// then read the entry files back.
class TestAutoStart final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void systemWideWhenWritable();
    void userEntryWhenSystemFolderCannotBeMade();
    void folderChoice_data();
    void folderChoice();
    void execQuoting_data();
    void execQuoting();
    void overwriteFollowsMovedProgram();
    void userEntryThatWouldHideTheSystemOneIsRefreshed();
    void failureWhenNothingCanBeWritten_data();
    void failureWhenNothingCanBeWritten();
    void runCommandQuotesBlanks_data();
    void runCommandQuotesBlanks();

private:
    QString path(const QString& relative) const { return m_root->filePath(relative); }
    QString systemEntry() const { return path(QStringLiteral("etc-xdg/autostart/brennic_server.desktop")); }
    QString userEntry() const { return path(QStringLiteral("config/autostart/brennic_server.desktop")); }
    // A path below a regular file: no folder can ever be made there.
    QString impossibleFolder() const;
    // A missing file gives "<missing>" rather than an empty array, so a failed comparison tells
    // "not written" from "written empty".
    static QByteArray read(const QString& file);
    static void set(const char* variable, const QString& value) { qputenv(variable, QFile::encodeName(value)); }

    std::unique_ptr<QTemporaryDir> m_root;
    // Values from before the run, one for each member of kVariables; a null array stands for a
    // variable that was not set.
    QList<QByteArray> m_saved;
};

void TestAutoStart::initTestCase()
{
    for (const char* variable : kVariables)
        m_saved << qgetenv(variable);
}

// Runs before each data row as well, so a variable that one row unset or pointed at an impossible
// folder is set again for the next.
void TestAutoStart::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    set("XDG_CONFIG_DIRS", path(QStringLiteral("etc-xdg")));
    set("XDG_CONFIG_HOME", path(QStringLiteral("config")));
    set("HOME", path(QStringLiteral("home")));
}

void TestAutoStart::cleanup() { m_root.reset(); }

void TestAutoStart::cleanupTestCase()
{
    for (int i = 0; i < m_saved.size(); ++i) {
        // isNull, not isEmpty: a variable that was set to an empty string must come back as set,
        // and only one that was absent is unset.
        if (m_saved[i].isNull())
            qunsetenv(kVariables[i]);
        else
            qputenv(kVariables[i], m_saved[i]);
    }
}

// Gives "<root>/regular-file/below" and makes the regular file on first use; later calls in the
// same test find it and leave it alone. A file in the middle of the path stops folder creation
// even for root, whom missing write permission would not stop.
QString TestAutoStart::impossibleFolder() const
{
    const QString file = path(QStringLiteral("regular-file"));
    QFile regular(file);
    if (!regular.exists() && regular.open(QIODevice::WriteOnly))
        regular.close();
    return file + QStringLiteral("/below");
}

QByteArray TestAutoStart::read(const QString& file)
{
    QFile entry(file);
    return entry.open(QIODevice::ReadOnly) ? entry.readAll() : QByteArray("<missing>");
}

void TestAutoStart::systemWideWhenWritable()
{
    RegisterAutoStart(QStringLiteral("/opt/bathsrv/bathsrv"));
    QCOMPARE(read(systemEntry()), entryFor("/opt/bathsrv/bathsrv"));
    // One entry is enough: with a system entry in place, no user entry is made where none existed.
    QVERIFY(!QFile::exists(userEntry()));

    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(systemEntry()).constData(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions.
    QCOMPARE(info.st_mode & 0777, mode_t(0644));  // every session's user must read it
    // The temporary file of the atomic write is gone.
    QCOMPARE(QDir(path(QStringLiteral("etc-xdg/autostart"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("brennic_server.desktop")});
}

// The fallback: with the only system folder impossible, the entry goes to XDG_CONFIG_HOME, with
// the same content and again no temporary file left beside it.
void TestAutoStart::userEntryWhenSystemFolderCannotBeMade()
{
    set("XDG_CONFIG_DIRS", impossibleFolder());
    RegisterAutoStart(QStringLiteral("/opt/bathsrv/bathsrv"));
    QCOMPARE(read(userEntry()), entryFor("/opt/bathsrv/bathsrv"));
    QCOMPARE(QDir(path(QStringLiteral("config/autostart"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("brennic_server.desktop")});
}

void TestAutoStart::folderChoice_data()
{
    // Folder variables as set (relative to the temporary root, "-" unset, "!" a folder that cannot
    // be made) and the entry file expected.
    QTest::addColumn<QString>("configDirs");
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("expected");
    // resolve() turns this into "<root>/first:<root>/second"; the first member that can be used
    // wins.
    QTest::newRow("first system folder of several") << "@first:@second" << "@config" << "first/autostart";
    QTest::newRow("relative system folders are skipped") << "relative/xdg:@second" << "@config" << "second/autostart";
    // Splitting at the colons gives two empty members before the real one; taken as a folder, an
    // empty member would lead to a path outside the root.
    QTest::newRow("empty list members are skipped") << "::@second" << "@config" << "second/autostart";
    QTest::newRow("user folder from XDG_CONFIG_HOME") << "!" << "@config" << "config/autostart";
    QTest::newRow("user folder from HOME when unset") << "!" << "-" << "home/.config/autostart";
    // A relative XDG_CONFIG_HOME counts as unset, so HOME decides, which init() has set to
    // "<root>/home".
    QTest::newRow("user folder from HOME when relative") << "!" << "relative/config" << "home/.config/autostart";
}

void TestAutoStart::folderChoice()
{
    QFETCH(QString, configDirs);
    QFETCH(QString, configHome);
    QFETCH(QString, expected);
    const auto resolve = [this](QString value) {
        // "!" is matched as the whole value only, so it cannot be one member of a colon list.
        if (value == QLatin1String("!"))
            return impossibleFolder();
        // Replaces every "@", which makes each marked member of a list absolute; members without
        // one stay relative on purpose.
        return value.replace(QLatin1Char('@'), m_root->path() + QLatin1Char('/'));
    };
    set("XDG_CONFIG_DIRS", resolve(configDirs));
    if (configHome == QLatin1String("-"))
        qunsetenv("XDG_CONFIG_HOME");
    else
        set("XDG_CONFIG_HOME", resolve(configHome));

    RegisterAutoStart(QStringLiteral("/opt/bathsrv/bathsrv"));
    QCOMPARE(read(path(expected + QStringLiteral("/brennic_server.desktop"))), entryFor("/opt/bathsrv/bathsrv"));
}

// Two layers of escaping meet in an Exec value: the quoting of the argument, then the escaping of
// strings in a desktop entry. A double quote becomes \" in the first and \\" in the second, and
// one backslash grows to two and then to four. The expected values are raw strings, so they show
// the file's bytes as they are.
void TestAutoStart::execQuoting_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("exec");
    QTest::newRow("plain") << "/opt/bathsrv/bathsrv" << QByteArray("/opt/bathsrv/bathsrv");
    QTest::newRow("blank") << "/opt/foot bath/bathsrv" << QByteArray("\"/opt/foot bath/bathsrv\"");
    QTest::newRow("double quote") << "/opt/say\"hi\"/bathsrv" << QByteArray(R"("/opt/say\\"hi\\"/bathsrv")");
    QTest::newRow("single quote") << "/opt/it's/bathsrv" << QByteArray(R"("/opt/it's/bathsrv")");
    QTest::newRow("dollar") << "/opt/$HOME/bathsrv" << QByteArray(R"("/opt/\\$HOME/bathsrv")");
    QTest::newRow("backtick") << "/opt/`id`/bathsrv" << QByteArray(R"("/opt/\\`id\\`/bathsrv")");
    QTest::newRow("backslash") << "/opt/back\\slash/bathsrv" << QByteArray(R"("/opt/back\\\\slash/bathsrv")");
    QTest::newRow("semicolon") << "/opt/a;rm/bathsrv" << QByteArray("\"/opt/a;rm/bathsrv\"");
    // A percent sign starts a field code in Exec, so a literal one is doubled. That alone does not
    // call for quotes, as the next row shows by adding a blank.
    QTest::newRow("percent") << "/opt/100%/bathsrv" << QByteArray("/opt/100%%/bathsrv");
    QTest::newRow("percent and blank") << "/opt/100 %/bathsrv" << QByteArray("\"/opt/100 %%/bathsrv\"");
    // The program path holds a real line feed, while the raw string expects a backslash and the
    // letter n: a real line break would cut the Exec line in two.
    QTest::newRow("new line") << "/opt/two\nlines/bathsrv" << QByteArray(R"("/opt/two\nlines/bathsrv")");
    QTest::newRow("chinese") << "/opt/足浴/bathsrv" << QByteArray("/opt/足浴/bathsrv");
}

void TestAutoStart::execQuoting()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, exec);
    RegisterAutoStart(program);
    QCOMPARE(read(systemEntry()), entryFor(exec));
}

// The first entry is longer than the second (24 characters of Exec value against 20), so the full
// comparison would also show remains of the old text.
void TestAutoStart::overwriteFollowsMovedProgram()
{
    RegisterAutoStart(QStringLiteral("/opt/old place/bathsrv"));
    RegisterAutoStart(QStringLiteral("/srv/bathsrv/bathsrv"));
    QCOMPARE(read(systemEntry()), entryFor("/srv/bathsrv/bathsrv"));

    set("XDG_CONFIG_DIRS", impossibleFolder());
    // The same again for the user entry, now that the system folder is out of reach.
    RegisterAutoStart(QStringLiteral("/opt/a/bathsrv"));
    RegisterAutoStart(QStringLiteral("/opt/b/bathsrv"));
    QCOMPARE(read(userEntry()), entryFor("/opt/b/bathsrv"));
}

// An entry in the user's folder takes precedence over a system one of the same file name. An old
// user entry would therefore go on starting the old path, however fresh the system entry is.
void TestAutoStart::userEntryThatWouldHideTheSystemOneIsRefreshed()
{
    set("XDG_CONFIG_DIRS", impossibleFolder());
    // Leaves a user entry only; the next registration can write the system folder and has to
    // update both.
    RegisterAutoStart(QStringLiteral("/opt/old/bathsrv"));
    set("XDG_CONFIG_DIRS", path(QStringLiteral("etc-xdg")));
    RegisterAutoStart(QStringLiteral("/opt/new/bathsrv"));
    QCOMPARE(read(systemEntry()), entryFor("/opt/new/bathsrv"));
    QCOMPARE(read(userEntry()), entryFor("/opt/new/bathsrv"));
}

void TestAutoStart::failureWhenNothingCanBeWritten_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("foldersUsable");
    QTest::newRow("no folder can be made") << "/opt/bathsrv/bathsrv" << false;
    QTest::newRow("no program path") << "" << true;
}

void TestAutoStart::failureWhenNothingCanBeWritten()
{
    QFETCH(QString, program);
    QFETCH(bool, foldersUsable);
    // HOME has to go as well, since the user folder falls back to it.
    if (!foldersUsable) {
        set("XDG_CONFIG_DIRS", impossibleFolder());
        set("XDG_CONFIG_HOME", impossibleFolder());
        set("HOME", impossibleFolder());
    }
    try {
        RegisterAutoStart(program);
        // Reached only when registration returns without throwing.
        QFAIL("no failure raised");
    } catch (const Failure& failure) {
        QCOMPARE(failure.message(), QStringLiteral("Failed to set data for 'brennic_server'"));
    }
    // These matter for the row with the empty program path: its folders can be used, so the
    // refusal must come without leaving an entry behind.
    QVERIFY(!QFile::exists(systemEntry()));
    QVERIFY(!QFile::exists(userEntry()));
}

// runCommand only turns one string into another, so Windows paths can be checked here; the raw
// strings keep their backslashes single.
void TestAutoStart::runCommandQuotesBlanks_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("no blank") << QByteArray(R"(C:\bathsrv\bathsrv.exe)") << QByteArray(R"(C:\bathsrv\bathsrv.exe)");
    QTest::newRow("blank") << QByteArray(R"(C:\Program Files\bathsrv\bathsrv.exe)")
                           << QByteArray(R"("C:\Program Files\bathsrv\bathsrv.exe")");
}

void TestAutoStart::runCommandQuotesBlanks()
{
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, value);
    QCOMPARE(QByteArray::fromStdString(bathsrv::platform::runCommand(program.toStdString())), value);
}

QTEST_GUILESS_MAIN(TestAutoStart)
#include "tst_autostart.moc"
