/*
 * Checks how the service builds SQL Server connection strings, how it sorts ODBC errors into
 * failure kinds, and how OdbcConnection behaves when it cannot connect. The string and error tests
 * are tables of rows fed to pure functions. A string row is also written to a system.ini, read
 * back, built into a string and parsed again, so quoting is checked from end to end. The
 * connection tests go through tryOpen, which turns a thrown Failure into plain values to compare.
 * They use loopback ports only, so no SQL Server is needed, but an ODBC driver registered as
 * FreeTDS must be installed.
 */
#include "db/sqlserver/odbc_connection.h"
#include "db/sqlserver/odbc_failure_kind.h"
#include "db/service_settings.h"
#include "db/sqlserver/sqlserver_connection_string.h"
#include "shared/failure.h"
#include "support/temp_app_dir.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTest>

#include <functional>

using namespace bathsrv;
using bathsrv::test::TempAppDir;

// Lets a test column hold a FailureKind and QFETCH take it out again. The macro specialises a Qt
// template, so it has to stand outside every namespace.
Q_DECLARE_METATYPE(bathsrv::FailureKind)

namespace {

// Reads a connection string back the way an ODBC driver does, so a test can tell whether a
// value came through whole or was cut at a ";" inside it.
QMap<QString, QString> parseConnectionString(const QString& text, bool* ok)
{
    // Keys are stored in upper case, so lookups must use "DATABASE" and not "Database". When ok
    // comes back false the pairs are only those read before the trouble, or hold a repeated key.
    QMap<QString, QString> pairs;
    *ok = true;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        // Catches leftovers at the end of the text: "PWD=p;w" gives PWD=p and then a "w" with no
        // "=". In the middle of a string the leftover joins the next key instead, and the caller's
        // comparison of PWD shows the cut.
        if (eq < 0) {
            *ok = false;
            break;
        }
        const QString key = text.mid(i, eq - i).toUpper();
        QString value;
        i = eq + 1;
        // A brace opens a quoted value only as the first character after "="; further in, it is an
        // ordinary character.
        if (i < text.size() && text[i] == u'{') {
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    *ok = false;
                    return pairs;
                }
                if (text[i] == u'}') {
                    // The doubled brace has to be tested before a single one is taken as the end.
                    // For "{a}}b}" the pair adds one "}" and reading goes on, giving a}b; for
                    // "{}}}" the pair is the value and the third brace closes it.
                    if (i + 1 < text.size() && text[i + 1] == u'}') {
                        value += QLatin1Char('}');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            // Only ";" or the end may follow the closing brace. A value whose inner brace was not
            // doubled, such as "{a}b}", closes after the a and is caught here by the b.
            if (i < text.size() && text[i] != u';') {
                *ok = false;
                return pairs;
            }
        } else {
            const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
            // A length of -1 makes mid() take everything to the end, which is the case of the last
            // value having no ";" after it.
            value = text.mid(i, semi < 0 ? -1 : semi - i);
            i = semi < 0 ? text.size() : semi;
        }
        // A key written twice counts as malformed, since which of the two a driver would use is
        // not something a test should rely on. The map keeps the later value.
        if (pairs.contains(key))
            *ok = false;
        pairs.insert(key, value);
        // After the last value this steps one past the end of the text, which the loop condition
        // also stops on. A single ";" at the very end is accepted for the same reason.
        ++i;  // the ";"
    }
    return pairs;
}

// Encryption is left at its default, so a test that needs another setting changes it on the
// returned object.
ConnectionSettings settingsFor(const QString& server, const QString& driver)
{
    ConnectionSettings s;
    s.serverName = server;
    s.databaseName = QStringLiteral("bath");
    s.userName = QStringLiteral("sa");
    s.password = QStringLiteral("secret");
    s.odbcDriver = driver;
    return s;
}

// A value as system.ini holds it: in quotes when blanks around it would otherwise be lost.
QString quotedForIni(const QString& value)
{
    // " pw " becomes "\" pw \"", while "sa" and the empty value are written bare because trimming
    // leaves them unchanged.
    return value.trimmed() == value ? value : QLatin1Char('"') + value + QLatin1Char('"');
}

QString freeTdsString(const QString& server)
{
    return buildSqlServerConnectionString(settingsFor(server, QString()),
                                          describeSqlServerDriver(QStringLiteral("FreeTDS")));
}

// A port on loopback that nothing listens on: taken from the system, then let go.
quint16 closedLoopbackPort()
{
    // Listening on port 0 makes the system choose a free port. Once it is closed, a connection to
    // it is refused at once instead of waiting for an answer.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    // The port must be read before close(), because serverPort() gives 0 for a server that is not
    // listening.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The message and the kind mean something only when failed is true. The kind starts as General, so
// a test expecting ConnectionLost cannot pass on the default.
struct OpenOutcome {
    bool failed = false;
    QString message;
    FailureKind kind = FailureKind::General;
    qint64 elapsedMs = 0;
};

// The checks stay with the callers because a QtTest macro returns only from the function it stands
// in, and a failed check here would not stop the test. An exception other than Failure is not
// caught and goes on to the test runner.
OpenOutcome tryOpen(OdbcConnection& connection)
{
    OpenOutcome outcome;
    QElapsedTimer timer;
    timer.start();
    try {
        connection.open();
    } catch (const Failure& f) {
        outcome.failed = true;
        outcome.message = f.message();
        outcome.kind = f.kind();
    }
    outcome.elapsedMs = timer.elapsed();
    return outcome;
}

}  // namespace

// QtTest runs each private slot as a test, and calls name() once for every row that name_data()
// adds. The slots share no state: each makes its own connection, directory or socket, so they can
// run alone or in any order.
class TestOdbcConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A value is put in braces when it holds ";", "=" or a brace, or has a blank at either end;
    // otherwise it stays as it is. Blanks inside, backslashes, commas and non-ASCII letters do not
    // call for braces.
    void quote_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << QStringLiteral("sa") << QStringLiteral("sa");
        QTest::newRow("empty stays bare") << QString() << QString();
        QTest::newRow("inner blank") << QStringLiteral("bath house") << QStringLiteral("bath house");
        QTest::newRow("chinese") << QStringLiteral("浴场数据") << QStringLiteral("浴场数据");
        QTest::newRow("backslash and comma") << QStringLiteral("srv\\inst,1") << QStringLiteral("srv\\inst,1");
        QTest::newRow("semicolon") << QStringLiteral("p;w") << QStringLiteral("{p;w}");
        QTest::newRow("closing brace doubled") << QStringLiteral("a}b") << QStringLiteral("{a}}b}");
        // Only the closing brace is doubled. An opening one inside the braces has no special
        // meaning, so "{x" just gains the outer pair.
        QTest::newRow("opening brace") << QStringLiteral("{x") << QStringLiteral("{{x}");
        QTest::newRow("equals") << QStringLiteral("a=b") << QStringLiteral("{a=b}");
        QTest::newRow("leading blank") << QStringLiteral(" lead") << QStringLiteral("{ lead}");
        QTest::newRow("trailing blank") << QStringLiteral("trail ") << QStringLiteral("{trail }");
        // The first two closing braces of "{}}}" stand for the value's single one and the third
        // ends the value.
        QTest::newRow("only a brace") << QStringLiteral("}") << QStringLiteral("{}}}");
    }
    void quote()
    {
        QFETCH(QString, value);
        QFETCH(QString, quoted);
        QCOMPARE(odbcQuote(value), quoted);
    }

    // The expected text is compared whole, so these rows also fix the order of the keys and which
    // of them are left out.
    void connectionString_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("library");  // what the driver manager says the driver's library is
        QTest::addColumn<QString>("encrypt");   // system.ini's encrypt
        QTest::addColumn<QString>("expected");

        // Puts the values in the order of the addColumn calls, which QtTest requires. The expected
        // text comes before library and encrypt in the parameters so that most rows can omit both;
        // a row that sets only encrypt passes {} for the library.
        const auto row = [](const char* name, const QString& server, const QString& database, const QString& user,
                            const QString& password, const QString& driver, const QString& expected,
                            const QString& library = {}, const QString& encrypt = {}) {
            QTest::newRow(name) << server << database << user << password << driver << library << encrypt << expected;
        };
        // Ends every string for a driver taken as FreeTDS, and no other, so its presence in a row
        // shows which way the driver was recognised.
        const QString tds = QStringLiteral(";TDS_Version=7.4;ClientCharset=UTF-8");
        const QString ms17 = QStringLiteral("ODBC Driver 17 for SQL Server");
        const QString ms18 = QStringLiteral("ODBC Driver 18 for SQL Server");
        const QString tdsLibrary = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so");

        // FreeTDS: no port of its own, so a name without one is the default instance's 1433.
        row("plain host: port 1433", "srv", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=srv;Port=1433;Database=bath;UID=sa;PWD=secret" + tds);
        row("address: port 1433", "127.0.0.1", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=127.0.0.1;Port=1433;Database=bath;UID=sa;PWD=secret" + tds);
        // The password p;w}d{x=y becomes {p;w}}d{x=y}: the braces around it protect the ";" and
        // "=", and only the inner "}" is doubled.
        row("password with every special character", "srv", "bath", "sa", "p;w}d{x=y", "FreeTDS",
            "DRIVER={FreeTDS};Server=srv;Port=1433;Database=bath;UID=sa;PWD={p;w}}d{x=y}" + tds);
        row("host,port split for FreeTDS", "srvhost,1500", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=srvhost;Port=1500;Database=bath;UID=sa;PWD=secret" + tds);
        row("host, port with blanks", " srvhost , 1500 ", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=srvhost;Port=1500;Database=bath;UID=sa;PWD=secret" + tds);
        row("host,1433 as written", "srvhost,1433", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=srvhost;Port=1433;Database=bath;UID=sa;PWD=secret" + tds);
        // The name is matched without regard to case, but DRIVER keeps the spelling it was given,
        // since the driver manager is the one to look it up.
        row("driver name in any case", "srvhost,1500", "bath", "sa", "secret", "freetds",
            "DRIVER={freetds};Server=srvhost;Port=1500;Database=bath;UID=sa;PWD=secret" + tds);
        // Text after the comma that is not a number is not dropped: all of "srvhost,abc" stays as
        // the server name, which then has no port and gets 1433.
        row("port that is no number kept", "srvhost,abc", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=srvhost,abc;Port=1433;Database=bath;UID=sa;PWD=secret" + tds);
        row("two commas kept", "a,b,1500", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=a,b,1500;Port=1433;Database=bath;UID=sa;PWD=secret" + tds);
        // A named instance: FreeTDS asks the SQL Server Browser for its port.
        row("host\\instance", "srv\\SQLEXPRESS", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=srv\\SQLEXPRESS;Database=bath;UID=sa;PWD=secret" + tds);
        row("host\\instance,port: the port wins", "srv\\SQLEXPRESS,1500", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=srv\\SQLEXPRESS;Port=1500;Database=bath;UID=sa;PWD=secret" + tds);
        // "." and "(local)" are short names for this machine that SQL Server's own clients
        // understand. FreeTDS is given the loopback address instead, while the Microsoft driver
        // rows further down keep the dot.
        row("dot for FreeTDS", ".", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=127.0.0.1;Port=1433;Database=bath;UID=sa;PWD=secret" + tds);
        // Only the part before the backslash is replaced. An instance name follows, so no Port is
        // added and 1433 is not assumed.
        row("dot instance for FreeTDS", ".\\SQLEXPRESS", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=127.0.0.1\\SQLEXPRESS;Database=bath;UID=sa;PWD=secret" + tds);
        row("(local) with port for FreeTDS", "(local),1433", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=127.0.0.1;Port=1433;Database=bath;UID=sa;PWD=secret" + tds);
        // Server and driver names are trimmed, but blanks in the database, user and password are
        // part of the value and survive inside braces.
        row("blanks around values", " srv ", " bath", "sa ", " pw ", " FreeTDS ",
            "DRIVER={FreeTDS};Server=srv;Port=1433;Database={ bath};UID={sa };PWD={ pw }" + tds);
        // An empty database leaves its key out altogether, whereas an empty password is still sent
        // as "PWD=".
        row("empty password and database", "srv", "", "sa", "", "FreeTDS",
            "DRIVER={FreeTDS};Server=srv;Port=1433;UID=sa;PWD=" + tds);
        row("chinese database", "srv", "浴场", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=srv;Port=1433;Database=浴场;UID=sa;PWD=secret" + tds);
        // No library is given in this row, so the path in the driver setting must itself be enough
        // to recognise FreeTDS and split the port.
        row("driver library path", "srv,1500", "bath", "sa", "secret", "/usr/lib/odbc/libtdsodbc.so",
            "DRIVER={/usr/lib/odbc/libtdsodbc.so};Server=srv;Port=1500;Database=bath;UID=sa;PWD=secret" + tds);
        // FreeTDS's library registered under one of Microsoft's names is still FreeTDS.
        row("FreeTDS under Microsoft's name", "srv", "bath", "sa", "secret", ms18,
            "DRIVER={ODBC Driver 18 for SQL Server};Server=srv;Port=1433;Database=bath;UID=sa;PWD=secret" + tds,
            tdsLibrary);
        // FreeTDS has its own keyword for this, Encryption=require, where Microsoft's drivers take
        // Encrypt=yes.
        row("FreeTDS asked to encrypt", "srv", "bath", "sa", "secret", "FreeTDS",
            "DRIVER={FreeTDS};Server=srv;Port=1433;Database=bath;UID=sa;PWD=secret" + tds + ";Encryption=require", {},
            "yes");
        // SQL Server's own drivers read the name as it is written.
        row("host,port kept for another driver", "srvhost,1500", "bath", "sa", "secret", ms17,
            "DRIVER={ODBC Driver 17 for SQL Server};Server=srvhost,1500;Database=bath;UID=sa;PWD=secret");
        row("plain host kept for another driver", "srvhost", "bath", "sa", "secret", ms17,
            "DRIVER={ODBC Driver 17 for SQL Server};Server=srvhost;Database=bath;UID=sa;PWD=secret");
        row("dot kept for another driver", ".", "bath", "sa", "secret", ms17,
            "DRIVER={ODBC Driver 17 for SQL Server};Server=.;Database=bath;UID=sa;PWD=secret");
        row("instance kept for Native Client", "srv\\SQLEXPRESS", "bath", "sa", "secret",
            "SQL Server Native Client 11.0",
            "DRIVER={SQL Server Native Client 11.0};Server=srv\\SQLEXPRESS;Database=bath;UID=sa;PWD=secret");
        row("the SQL Server driver", "srv", "bath", "sa", "secret", "SQL Server",
            "DRIVER={SQL Server};Server=srv;Database=bath;UID=sa;PWD=secret");
        // Encryption: Driver 18 and later connect as the older ones unless told otherwise.
        row("Driver 18 as the older drivers", "srv", "bath", "sa", "secret", ms18,
            "DRIVER={ODBC Driver 18 for SQL Server};Server=srv;Database=bath;UID=sa;PWD=secret;"
            "Encrypt=no;TrustServerCertificate=yes");
        // The value is read without regard to case, and writing "no" gives the same string as
        // leaving encrypt out.
        row("Driver 18, encrypt=no written", "srv", "bath", "sa", "secret", ms18,
            "DRIVER={ODBC Driver 18 for SQL Server};Server=srv;Database=bath;UID=sa;PWD=secret;"
            "Encrypt=no;TrustServerCertificate=yes", {}, "NO");
        // Guards against a test for the number 18 alone: a higher version must get the same two
        // keys.
        row("Driver 19 as the older drivers", "srv", "bath", "sa", "secret", "ODBC Driver 19 for SQL Server",
            "DRIVER={ODBC Driver 19 for SQL Server};Server=srv;Database=bath;UID=sa;PWD=secret;"
            "Encrypt=no;TrustServerCertificate=yes");
        // TrustServerCertificate is absent here, so the driver checks the server's certificate.
        // Adding it would encrypt the link without proving who is at the other end.
        row("Driver 18 told to encrypt", "srv", "bath", "sa", "secret", ms18,
            "DRIVER={ODBC Driver 18 for SQL Server};Server=srv;Database=bath;UID=sa;PWD=secret;Encrypt=yes", {},
            "yes");
        // Blanks and capitals around the setting make no difference. Driver 17 gets an encryption
        // key only when asked, as its rows above without one show.
        row("Driver 17 told to encrypt", "srv,1500", "bath", "sa", "secret", ms17,
            "DRIVER={ODBC Driver 17 for SQL Server};Server=srv,1500;Database=bath;UID=sa;PWD=secret;Encrypt=yes", {},
            " Yes ");
        // A name that matches no known driver gets neither a port nor encryption keys. DRIVER is
        // always put in braces, even for a plain name, and an inner "}" is doubled as in any
        // value.
        row("brace in driver name", "srv", "bath", "sa", "secret", "My}Driver",
            "DRIVER={My}}Driver};Server=srv;Database=bath;UID=sa;PWD=secret");
    }
    void connectionString()
    {
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, driver);
        QFETCH(QString, library);
        QFETCH(QString, encrypt);
        QFETCH(QString, expected);
        // Written into system.ini and read back as the service reads it.
        TempAppDir dir;
        // The driver is not written to the file; it goes straight to describeSqlServerDriver
        // together with the library. One arg() call with all five values replaces the markers in a
        // single pass, so a value that held "%1" would not be filled in again.
        dir.write(QStringLiteral("system.ini"),
                  (QStringLiteral("[SETTING]\r\nservername=%1\r\ndatabase=%2\r\nusername=%3\r\npassword=%4\r\n"
                                  "encrypt=%5\r\n")
                       .arg(quotedForIni(server), quotedForIni(database), quotedForIni(user), quotedForIni(password),
                            quotedForIni(encrypt)))
                      .toUtf8());
        ConnectionSettings s;
        QVERIFY(readServiceSettings(dir.file(QStringLiteral("system.ini")), s));
        // Checks the step through the file by itself, so that a later mismatch can be put down to
        // the builder.
        QCOMPARE(s.password, password);
        const QString built = buildSqlServerConnectionString(s, describeSqlServerDriver(driver, library));
        QCOMPARE(built, expected);

        // Read back, every value is whole: nothing was cut at a ";" or lost its braces.
        bool ok = false;
        const auto pairs = parseConnectionString(built, &ok);
        QVERIFY2(ok, qPrintable(built));
        QCOMPARE(pairs.value(QStringLiteral("PWD")), password);
        QCOMPARE(pairs.value(QStringLiteral("UID")), user);
        // With an empty database the key is missing, and value() then returns an empty string,
        // which compares equal.
        QCOMPARE(pairs.value(QStringLiteral("DATABASE")), database);
        // The driver is compared after trimming because the builder trims it; the password, user
        // and database must match blank for blank.
        QCOMPARE(pairs.value(QStringLiteral("DRIVER")), driver.trimmed());
    }

    void unknownEncryptionIsRefused()
    {
        // The fields are set by hand, without a system.ini, so this tests the builder's own
        // refusal. It throws before any string is returned, and so nothing could connect with a
        // weaker setting than the one written.
        ConnectionSettings s = settingsFor(QStringLiteral("srv"), QString());
        s.encryption = SqlServerEncryption::Unknown;
        s.encryptionText = QStringLiteral("strict");
        try {
            (void)buildSqlServerConnectionString(s, describeSqlServerDriver(QStringLiteral("ODBC Driver 18 for SQL Server")));
            QFAIL("a connection string was built for an encrypt value nobody knows");
        } catch (const Failure& f) {
            // The whole message is compared, including the rejected text as the user wrote it, so
            // a change of wording has to be made here too.
            QCOMPARE(f.message(), QStringLiteral("encrypt in system.ini is \"strict\": use no (encrypted when the server "
                                                 "requires it) or yes (always encrypted, the server's certificate "
                                                 "checked)"));
        }
    }

    // What a failed call means, from the driver's SQLSTATE and native number alone (the texts
    // here are the drivers' own words, which the answer must not depend on).
    void failureKinds_data()
    {
        // The dead column stands for a connection already known to be gone, which is passed beside
        // the records. A row gives one record, and failureKinds tries it in two settings.
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("native");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dead");
        QTest::addColumn<FailureKind>("kind");
        const auto lost = FailureKind::ConnectionLost;
        const auto busy = FailureKind::Busy;
        const auto general = FailureKind::General;
        // The link itself.
        QTest::newRow("08001 unable to connect") << QStringLiteral("08001") << 0
            << QStringLiteral("[FreeTDS][SQL Server]Unable to connect to data source") << false << lost;
        QTest::newRow("08S01 link failure") << QStringLiteral("08S01") << 20004
            << QStringLiteral("[FreeTDS][SQL Server]Read from the server failed") << false << lost;
        QTest::newRow("08S01 write failed") << QStringLiteral("08S01") << 20006
            << QStringLiteral("[FreeTDS][SQL Server]Write to the server failed") << false << lost;
        QTest::newRow("08003 not open") << QStringLiteral("08003") << 0 << QStringLiteral("Connection not open") << false
                                        << lost;
        // The native number here is a Windows socket error and not one of FreeTDS's; the state
        // 08S01 is enough to make the link lost.
        QTest::newRow("08S01 forcibly closed, Windows") << QStringLiteral("08S01") << 10054
            << QStringLiteral("[Microsoft][ODBC SQL Server Driver][DBNETLIB]ConnectionWrite (send()).") << false << lost;
        // HYT01 is the time-out of the connection and means a lost link, unlike HYT00 below, which
        // is that of a statement and means busy.
        QTest::newRow("HYT01 link time-out") << QStringLiteral("HYT01") << 0
            << QStringLiteral("Connection timeout expired") << false << lost;
        // FreeTDS's client errors without a state of their own come as 42000.
        QTest::newRow("42000 unexpected EOF (FreeTDS 20017)") << QStringLiteral("42000") << 20017
            << QStringLiteral("[FreeTDS][SQL Server]Unexpected EOF from the server") << false << lost;
        QTest::newRow("42000 out of sync (FreeTDS 20001)") << QStringLiteral("42000") << 20001
            << QStringLiteral("[FreeTDS][SQL Server]Read attempted while out of synchronization") << false << lost;
        QTest::newRow("42000 connection failed (FreeTDS 20002)") << QStringLiteral("42000") << 20002
            << QStringLiteral("[FreeTDS][SQL Server]Adaptive Server connection failed") << false << lost;
        QTest::newRow("42000 bad token (FreeTDS 20020)") << QStringLiteral("42000") << 20020
            << QStringLiteral("[FreeTDS][SQL Server]Bad token from the server") << false << lost;
        QTest::newRow("08S01 socket (FreeTDS 20009)") << QStringLiteral("08S01") << 20009
            << QStringLiteral("[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable") << false << lost;
        // A time-out whose cancel was never confirmed: the driver closed the socket.
        QTest::newRow("HYT00 on a dead connection") << QStringLiteral("HYT00") << 0
            << QStringLiteral("[FreeTDS][SQL Server]Timeout expired") << true << lost;
        // The dead flag outranks the record: this same error 102 is General further down, where
        // the connection is alive.
        QTest::newRow("syntax error on a dead connection") << QStringLiteral("42000") << 102
            << QStringLiteral("Incorrect syntax near 'x'.") << true << lost;
        // Busy: the statement did not get through in time; the connection is fine.
        QTest::newRow("HYT00 statement time-out") << QStringLiteral("HYT00") << 0
            << QStringLiteral("[FreeTDS][SQL Server]Timeout expired") << false << busy;
        QTest::newRow("HY008 cancelled") << QStringLiteral("HY008") << 0 << QStringLiteral("Operation canceled") << false
                                         << busy;
        QTest::newRow("40001 deadlock victim") << QStringLiteral("40001") << 1205
            << QStringLiteral("Transaction (Process ID 57) was deadlocked on lock resources with another process "
                              "and has been chosen as the deadlock victim. Rerun the transaction.")
            << false << busy;
        // The state alone would make this an ordinary error, since 42000 also covers syntax
        // errors. The native number 1205 is what marks it as busy.
        QTest::newRow("42000 deadlock victim (1205)") << QStringLiteral("42000") << 1205
            << QStringLiteral("Transaction was deadlocked") << false << busy;
        QTest::newRow("42000 lock request time-out (1222)") << QStringLiteral("42000") << 1222
            << QStringLiteral("[FreeTDS][SQL Server]Lock request time out period exceeded.") << false << busy;
        QTest::newRow("HY000 lock request time-out (1222)") << QStringLiteral("HY000") << 1222
            << QStringLiteral("Lock request time out period exceeded.") << false << busy;
        // Ordinary failures.
        QTest::newRow("42000 lock time-out of another server") << QStringLiteral("42000") << 33557097
            << QStringLiteral("canceling statement due to lock timeout") << false << general;
        QTest::newRow("42000 syntax error") << QStringLiteral("42000") << 102
            << QStringLiteral("[FreeTDS][SQL Server]Incorrect syntax near 'selec'.") << false << general;
        QTest::newRow("42S02 no table") << QStringLiteral("42S02") << 208
            << QStringLiteral("[FreeTDS][SQL Server]Invalid object name 'cm_zd_jfb'.") << false << general;
        QTest::newRow("42S22 no column") << QStringLiteral("42S22") << 207
            << QStringLiteral("[FreeTDS][SQL Server]Invalid column name 'jf_zt'.") << false << general;
        QTest::newRow("23000 constraint") << QStringLiteral("23000") << 2627
            << QStringLiteral("Violation of PRIMARY KEY constraint 'PK_cm_zd_kdb'.") << false << general;
        QTest::newRow("22003 overflow") << QStringLiteral("22003") << 8115
            << QStringLiteral("Arithmetic overflow error converting numeric to data type numeric.") << false << general;
        QTest::newRow("HY000 general") << QStringLiteral("HY000") << 0 << QStringLiteral("General error") << false
                                       << general;
        // The text speaks of a lost link but the state and number do not, so the answer stays
        // General. It would fail if the message were ever searched for such words.
        QTest::newRow("message naming a link failure") << QStringLiteral("42000") << 50000
            << QStringLiteral("Communication link failure: connection lost") << false << general;
    }
    void failureKinds()
    {
        QFETCH(QString, state);
        QFETCH(int, native);
        QFETCH(QString, message);
        QFETCH(bool, dead);
        QFETCH(FailureKind, kind);
        // First the record alone, then the same record in second place, which fails if only the
        // first record is looked at.
        QCOMPARE(odbcFailureKind({OdbcDiagnostic{state, native, message}}, dead), kind);
        // An informational record before it changes nothing.
        QCOMPARE(odbcFailureKind({OdbcDiagnostic{QStringLiteral("01000"), 5701,
                                                 QStringLiteral("Changed database context to 'zy_sos'.")},
                                  OdbcDiagnostic{state, native, message}},
                                 dead),
                 kind);
    }

    void noRecordsMeansGeneralUnlessDead()
    {
        QCOMPARE(odbcFailureKind({}, false), FailureKind::General);
        // A driver may report nothing at all for a broken link, so the dead flag has to be enough
        // without any record.
        QCOMPARE(odbcFailureKind({}, true), FailureKind::ConnectionLost);
        // A lost link wins over a time-out reported in the same call.
        QCOMPARE(odbcFailureKind({OdbcDiagnostic{QStringLiteral("HYT00"), 0, QStringLiteral("Timeout expired")},
                                  OdbcDiagnostic{QStringLiteral("08S01"), 20004, QStringLiteral("Read failed")}},
                                 false),
                 FailureKind::ConnectionLost);
    }

    void closedPortFailsAtOnce()
    {
        const quint16 port = closedLoopbackPort();
        OdbcConnection connection(
            freeTdsString(QStringLiteral("127.0.0.1,%1").arg(port)),
            4);
        // Twice: a failed open must leave nothing behind that spoils the next attempt.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The same object is opened again each time round, so anything kept from the first
            // failure would show in the second.
            const OpenOutcome outcome = tryOpen(connection);
            QVERIFY(outcome.failed);
            // The limit of 15 seconds is loose on purpose: a slow machine passes, a connection
            // attempt that hangs does not.
            QVERIFY2(outcome.elapsedMs < 15'000, qPrintable(QString::number(outcome.elapsedMs)));
            QCOMPARE(outcome.kind, FailureKind::ConnectionLost);
            QVERIFY(!outcome.message.isEmpty());
            // The driver's own records, one a line, with nothing of ours around them.
            QVERIFY2(outcome.message.startsWith(QLatin1String("[FreeTDS]")), qPrintable(outcome.message));
            // A line break at the end, or two in a row, would give an empty piece here and fail
            // the check below.
            const QStringList lines = outcome.message.split(QLatin1Char('\n'));
            for (const QString& line : lines)
                QVERIFY2(!line.isEmpty(), qPrintable(outcome.message));
            QVERIFY(!connection.isOpen());
            QVERIFY(!connection.inTransaction());
        }
    }

    // The service's connection, with its statement and lock limits, fails the same way.
    void closedPortWithTimeoutsIsALostConnection()
    {
        const quint16 port = closedLoopbackPort();
        // Only the last two arguments differ from the test above, so a different kind or message
        // here points to how those limits are handled during open().
        OdbcConnection connection(
            freeTdsString(QStringLiteral("127.0.0.1,%1").arg(port)),
            4, 30, 4000);
        const OpenOutcome outcome = tryOpen(connection);
        QVERIFY(outcome.failed);
        QCOMPARE(outcome.kind, FailureKind::ConnectionLost);
        QVERIFY2(outcome.message.startsWith(QLatin1String("[FreeTDS]")), qPrintable(outcome.message));
        QVERIFY(!connection.isOpen());
    }

    void silentListenerTimesOut()
    {
        // The kernel completes the handshake for a listening socket, so the driver sees a server
        // that took the connection and then says nothing to its login.
        QTcpServer silent;
        // The listener must stay in scope until open() returns, or the port would be closed and
        // this would become the refused case. Nothing accepts the connection or answers, as no
        // event loop runs while open() blocks.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        OdbcConnection connection(
            freeTdsString(QStringLiteral("127.0.0.1,%1").arg(silent.serverPort())),
            2);
        const OpenOutcome outcome = tryOpen(connection);
        QVERIFY(outcome.failed);
        QVERIFY2(outcome.elapsedMs < 15'000, qPrintable(QString::number(outcome.elapsedMs)));
        // Running out of time while logging in counts as a lost connection, although a statement
        // that runs out of time on a working connection counts as Busy.
        QCOMPARE(outcome.kind, FailureKind::ConnectionLost);
        QVERIFY(!outcome.message.isEmpty());
        QVERIFY(!connection.isOpen());
    }

    void unknownDriverFails()
    {
        // The name is taken as that of some other driver, so the string is built without
        // complaint. The driver manager then fails to find it, before anything is sent to the
        // address.
        OdbcConnection connection(
            buildSqlServerConnectionString(settingsFor(QStringLiteral("127.0.0.1"), QString()),
                                           describeSqlServerDriver(QStringLiteral("No Such Driver 42"))),
            4);
        const OpenOutcome outcome = tryOpen(connection);
        QVERIFY(outcome.failed);
        // A missing driver is reported with the same kind as an unreachable server; only the
        // message tells them apart.
        QCOMPARE(outcome.kind, FailureKind::ConnectionLost);
        QVERIFY2(outcome.message.contains(QLatin1String("Driver Manager")), qPrintable(outcome.message));
        QVERIFY(!connection.isOpen());
    }

    void closedConnectionRefusesWork_data()
    {
        // The number is an index into the operations array of the test, so rows and array entries
        // must be kept in the same order.
        QTest::addColumn<int>("operation");
        QTest::newRow("execute") << 0;
        QTest::newRow("query") << 1;
        QTest::newRow("begin transaction") << 2;
        QTest::newRow("commit") << 3;
        QTest::newRow("rollback") << 4;
    }
    void closedConnectionRefusesWork()
    {
        QFETCH(int, operation);
        OdbcConnection connection(QStringLiteral("DRIVER={FreeTDS};Server=127.0.0.1"), 4);
        // Filling the array runs nothing. Each entry holds a reference to the local connection and
        // is called only through the index, one for each row.
        const std::function<void()> operations[] = {
            [&] { connection.execute(QStringLiteral("update t set a = 1")); },
            [&] { (void)connection.query(QStringLiteral("select 1")); },
            [&] { connection.beginTransaction(); },
            [&] { connection.commit(); },
            [&] { connection.rollback(); },
        };
        try {
            operations[operation]();
            QFAIL("a connection that was never opened did the work");
        } catch (const Failure& f) {
            // Work on a connection that was never opened gives the same kind as a link that
            // dropped, so a caller can handle both in one place.
            QCOMPARE(f.kind(), FailureKind::ConnectionLost);
            QVERIFY(!f.message().isEmpty());
        }
        QVERIFY(!connection.isOpen());
        // Matters most for the begin transaction row: a refused begin must not leave the object
        // believing that a transaction is open.
        QVERIFY(!connection.inTransaction());
        connection.close();  // closing what never opened is harmless, and so is doing it twice
        connection.close();
        QVERIFY(!connection.isOpen());
    }
};

// Makes a main() without a GUI application, so the tests run where there is no display. The moc
// output is included after it because the Q_OBJECT class is defined in a .cpp file and must be
// complete before that code is compiled.
QTEST_GUILESS_MAIN(TestOdbcConnection)
#include "tst_odbc_connection.moc"
