/*
 * Checks reading and writing of the INI settings file at three levels. The profile functions find
 * or replace a single value in the raw bytes, and decide whether a file is GBK or UTF-8 from its
 * content. readServiceSettings fills the service's connection settings from those values, and
 * Tconfig reads and writes the same file as a plain list of five strings. The tests compare whole
 * files byte by byte, so untouched lines, line endings and encoding have to survive each write.
 * Files live in temporary folders, and refused writes must name the file and leave its content as
 * it was.
 */
#include "db/profile_file.h"
#include "db/service_settings.h"
#include "db/sqlserver/sqlserver_connection_string.h"
#include "db/tconfig.h"
#include "shared/failure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using bathsrv::ConnectionSettings;
using bathsrv::DatabaseDriver;
using bathsrv::Failure;
using bathsrv::Tconfig;
namespace profile = bathsrv::profile;

namespace {

// A text that none of the sample files contains, so a fallback can be told from a value that is
// present but empty.
const QString kDefault = QStringLiteral("<default>");

// True only if the file opened and took all the bytes; the file is closed when f goes out of
// scope.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Gives an empty array both for an empty file and for one that cannot be opened. A test that cares
// about the difference has to check for the file separately.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void read_data()
    {
        // Where present is false the value column is not looked at, and the file-based read is
        // expected to give the fallback.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");

        const QString s = QStringLiteral("SETTING");
        const QString k = QStringLiteral("servername");
        QTest::newRow("names ignore letter case") << QByteArray("[setting]\r\nSERVERNAME=srv\r\n") << s << k << true << QStringLiteral("srv");
        QTest::newRow("mixed-case key asked") << QByteArray("[SETTING]\r\nservername=srv\r\n") << s << QStringLiteral("ServerName") << true << QStringLiteral("srv");
        QTest::newRow("blanks around header, key and value")
            << QByteArray("  [ SETTING ]\t \r\n \t servername \t=  \t srv one \t \r\n") << s << k << true << QStringLiteral("srv one");
        QTest::newRow("double quotes removed") << QByteArray("[SETTING]\nservername=\"x y\"\n") << s << k << true << QStringLiteral("x y");
        QTest::newRow("single quotes removed") << QByteArray("[SETTING]\nservername='x'\n") << s << k << true << QStringLiteral("x");
        // One pair goes and the inner pair stays: the value \"\"x\"\" reads as \"x\".
        QTest::newRow("quotes removed once") << QByteArray("[SETTING]\nservername=\"\"x\"\"\n") << s << k << true << QStringLiteral("\"x\"");
        // The blanks outside are trimmed before the quotes are removed, and the result is not
        // trimmed again. Quotes are thus the way to keep blanks at the ends of a value.
        QTest::newRow("quotes inside blanks keep inner blanks") << QByteArray("[SETTING]\nservername=  \" x \"  \n") << s << k << true << QStringLiteral(" x ");
        QTest::newRow("mismatched quotes kept") << QByteArray("[SETTING]\nservername=\"x'\n") << s << k << true << QStringLiteral("\"x'");
        // A single character is both first and last; it must not be taken for a pair.
        QTest::newRow("lone quote kept") << QByteArray("[SETTING]\nservername=\"\n") << s << k << true << QStringLiteral("\"");
        QTest::newRow("empty quotes give empty") << QByteArray("[SETTING]\nservername=''\n") << s << k << true << QString();
        // The line is split at its first equals sign, so passwords may contain more of them.
        QTest::newRow("equals sign inside value") << QByteArray("[SETTING]\npassword=a=b\n") << s << QStringLiteral("password") << true << QStringLiteral("a=b");
        // Present but empty is an answer of its own, and the fallback does not apply to it.
        QTest::newRow("empty value") << QByteArray("[SETTING]\nservername=\nx=1\n") << s << k << true << QString();
        QTest::newRow("blank value") << QByteArray("[SETTING]\nservername= \t \n") << s << k << true << QString();
        QTest::newRow("missing key") << QByteArray("[SETTING]\ndatabase=db\n") << s << k << false << QString();
        QTest::newRow("missing section") << QByteArray("[OTHER]\nservername=x\n") << s << k << false << QString();
        QTest::newRow("empty file") << QByteArray() << s << k << false << QString();
        // A key counts only inside the section asked for; the same name in another section, or
        // above the first header, is passed over.
        QTest::newRow("key of another section") << QByteArray("[OTHER]\nservername=x\n[SETTING]\ndatabase=db\n") << s << k << false << QString();
        QTest::newRow("key before any section") << QByteArray("servername=x\n[SETTING]\n") << s << k << false << QString();
        QTest::newRow("section ends at next header") << QByteArray("[SETTING]\n[OTHER]\nservername=x\n") << s << k << false << QString();
        QTest::newRow("first of duplicate keys") << QByteArray("[SETTING]\nservername=one\nServerName=two\n") << s << k << true << QStringLiteral("one");
        // The search stays in the first section of that name. It does not go on to a second one,
        // even though the key stands there.
        QTest::newRow("first of duplicate sections")
            << QByteArray("[SETTING]\ndatabase=db\n[SETTING]\nservername=late\n") << s << k << false << QString();
        // The bare word does not use up the match: the search goes on to the next line, which has
        // a value.
        QTest::newRow("line without equals ignored") << QByteArray("[SETTING]\nservername\nservername=x\n") << s << k << true << QStringLiteral("x");
        QTest::newRow("comment line never matches") << QByteArray("[SETTING]\n;servername=old\nservername=new\n") << s << k << true << QStringLiteral("new");
        QTest::newRow("LF endings") << QByteArray("[A]\nx=1\n[SETTING]\nservername=lf\n") << s << k << true << QStringLiteral("lf");
        QTest::newRow("CRLF endings") << QByteArray("[A]\r\nx=1\r\n[SETTING]\r\nservername=crlf\r\n") << s << k << true << QStringLiteral("crlf");
        QTest::newRow("last line without ending") << QByteArray("[SETTING]\r\nservername=end") << s << k << true << QStringLiteral("end");
        // The CR belongs to the line ending even with no LF behind it, and must not end up in the
        // value.
        QTest::newRow("last line ending in bare CR") << QByteArray("[SETTING]\nservername=end\r") << s << k << true << QStringLiteral("end");

        const QByteArray longValue(3000, 'a');
        QTest::newRow("value cut at 2047 characters")
            << QByteArray("[SETTING]\nservername=" + longValue + "\n") << s << k << true << QString(2047, QLatin1Char('a'));
        QTest::newRow("2047 characters kept whole")
            << QByteArray("[SETTING]\nservername=" + longValue.first(2047) + "\n") << s << k << true << QString(2047, QLatin1Char('a'));
        // Shows the order of the two steps. The raw value has 2050 characters with its quotes;
        // cutting first would leave an opening quote without its partner and 2046 letters.
        // Removing the quotes first leaves 2048 letters, cut to 2047.
        QTest::newRow("cut after quotes removed")
            << QByteArray("[SETTING]\nservername=\"" + longValue.first(2048) + "\"\n") << s << k << true << QString(2047, QLatin1Char('a'));

        const QString chinese = QStringLiteral("服务器一号");
        // B7 cannot start a UTF-8 character, so these bytes can only be read in the code page.
        QTest::newRow("GBK value")
            << QByteArray("[SETTING]\r\nservername=\xB7\xFE\xCE\xF1\xC6\xF7\xD2\xBB\xBA\xC5\r\n") << s << k << true << chinese;
        // 0x81 0x5D: a GBK character whose second byte is ']' must not end anything.
        QTest::newRow("GBK trail byte like a bracket")
            << QByteArray("[SETTING]\r\nservername=\x81]\r\n") << s << k << true << QStringLiteral("乚");
        // No byte order mark here: the encoding has to be recognized from the bytes alone.
        QTest::newRow("UTF-8 value")
            << QByteArray("[SETTING]\nservername=\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE4\xB8\x80\xE5\x8F\xB7\n") << s << k << true << chinese;
        // If the mark were left in, the first line would not begin with a bracket and the section
        // would not be found.
        QTest::newRow("UTF-8 BOM skipped")
            << QByteArray("\xEF\xBB\xBF[SETTING]\nservername=\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE4\xB8\x80\xE5\x8F\xB7\n") << s << k << true << chinese;
        QTest::newRow("Chinese section name")
            << QByteArray("[设置]\nservername=x\n") << QStringLiteral("设置") << k << true << QStringLiteral("x");
        // GBK that happens to be valid UTF-8: 前台 is C7B0 CCA8 (as UTF-8 "ǰ̨"), 小 is D0A1 (as
        // UTF-8 Cyrillic С).
        const QString u = QStringLiteral("username");
        // Being valid UTF-8 is therefore not enough. Read that way the bytes give no Chinese at
        // all, and then the GBK reading wins.
        QTest::newRow("GBK that is valid UTF-8 by chance")
            << QByteArray("[SETTING]\r\nusername=\xC7\xB0\xCC\xA8\r\n") << s << u << true << QStringLiteral("前台");
        QTest::newRow("GBK of one character, valid UTF-8 by chance")
            << QByteArray("[SETTING]\r\nusername=\xD0\xA1\r\n") << s << u << true << QStringLiteral("小");
        // UTF-8 that stays UTF-8: Latin-1 letters (café, C3A9), and Greek beside Chinese (α CEB1
        // with 足浴 E8B6B3 E6B5B4, which as GBK would be Chinese as well).
        QTest::newRow("UTF-8 Latin-1 letters")
            << QByteArray("[SETTING]\nusername=caf\xC3\xA9\n") << s << u << true << QStringLiteral("café");
        // The whole file decides, not the single value: CE B1 alone could be either, but the
        // servername line is Chinese when read as UTF-8.
        QTest::newRow("UTF-8 Greek beside Chinese")
            << QByteArray("[SETTING]\nservername=\xE8\xB6\xB3\xE6\xB5\xB4\nusername=\xCE\xB1\n") << s << u << true
            << QStringLiteral("α");
        // Four-byte UTF-8 beside a Greek letter: pw😀α, F09F9880 CEB1.
        QTest::newRow("UTF-8 emoji beside Greek")
            << QByteArray("[SETTING]\nusername=pw\xF0\x9F\x98\x80\xCE\xB1\n") << s << u << true
            << QStringLiteral("pw\U0001F600α");
    }
    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, present);
        QFETCH(QString, value);

        // First on the bytes alone, then again through a file, so a difference between the two
        // ways would show.
        const std::optional<QString> direct = profile::readValue(content, section, key);
        QCOMPARE(direct.has_value(), present);
        if (present)
            QCOMPARE(*direct, value);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("system.ini"));
        QVERIFY(writeFile(path, content));
        QCOMPARE(profile::readString(path, section, key, kDefault), present ? value : kDefault);
    }

    void readMissingFileGivesFallback()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A missing file is no error for a reader; it behaves like a missing key.
        QCOMPARE(profile::readString(dir.filePath(QStringLiteral("system.ini")), QStringLiteral("SETTING"),
                                     QStringLiteral("servername"), kDefault),
                 kDefault);
    }

    void write_data()
    {
        // Separates a missing file from an empty one; the expected content afterwards is the same
        // for both.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        const QString s = QStringLiteral("SETTING");
        const QString k = QStringLiteral("ServerName");
        const QString v = QStringLiteral("new");

        // The matched line is rebuilt from scratch: its indentation, the blanks around the equals
        // sign and the old spelling of the key are gone. The loosely written header, the
        // servername under [Other] and the mixed line endings elsewhere stay byte for byte.
        QTest::newRow("replace keeps every other byte")
            << true << QByteArray("; kept \t\r\n[Other]\r\nservername=x\r\n\r\n [ setting ] \r\n  servername \t= old \r\ndatabase=db\n\r\n")
            << s << k << v << QByteArray("; kept \t\r\n[Other]\r\nservername=x\r\n\r\n [ setting ] \r\nServerName=new\r\ndatabase=db\n\r\n");
        // The ending comes from the replaced line, here a lone LF, and not from the CRLF used by
        // the rest of the file.
        QTest::newRow("replace keeps that line's own ending")
            << true << QByteArray("[SETTING]\r\nservername=old\ndatabase=db\r\n") << s << k << v
            << QByteArray("[SETTING]\r\nServerName=new\ndatabase=db\r\n");
        QTest::newRow("replace last line without ending")
            << true << QByteArray("[SETTING]\nservername=old") << s << k << v << QByteArray("[SETTING]\nServerName=new");
        QTest::newRow("replace only the first duplicate")
            << true << QByteArray("[SETTING]\nservername=1\nservername=2\n") << s << k << v
            << QByteArray("[SETTING]\nServerName=new\nservername=2\n");
        // An empty value is written as a key with nothing behind the equals sign. The line is not
        // removed, so a later read finds an empty value and not the default.
        QTest::newRow("replace with empty value")
            << true << QByteArray("[SETTING]\r\npassword=secret\r\n") << s << QStringLiteral("PassWord") << QString()
            << QByteArray("[SETTING]\r\nPassWord=\r\n");
        // A new key goes behind the last line that is not blank, here the comment, so the blank
        // lines that set off the next section stay where they are. A line holding just a space
        // counts as blank.
        QTest::newRow("add before trailing blank lines")
            << true << QByteArray("[SETTING]\r\ndatabase=db\r\n; note\r\n\r\n \r\n[Other]\r\nx=1\r\n") << s << k << v
            << QByteArray("[SETTING]\r\ndatabase=db\r\n; note\r\nServerName=new\r\n\r\n \r\n[Other]\r\nx=1\r\n");
        QTest::newRow("add to header-only section")
            << true << QByteArray("[SETTING]\r\n[Other]\r\n") << s << k << v << QByteArray("[SETTING]\r\nServerName=new\r\n[Other]\r\n");
        // The old last line gets an ending first; otherwise the new key would be glued to db.
        QTest::newRow("add to section on last line without ending")
            << true << QByteArray("[SETTING]\ndatabase=db") << s << k << v << QByteArray("[SETTING]\ndatabase=db\nServerName=new\n");
        QTest::newRow("add ignores key before any section")
            << true << QByteArray("servername=top\n[SETTING]\n") << s << k << v << QByteArray("servername=top\n[SETTING]\nServerName=new\n");
        QTest::newRow("add new section at end")
            << true << QByteArray("[Other]\r\nx=1\r\n") << s << k << v << QByteArray("[Other]\r\nx=1\r\n[SETTING]\r\nServerName=new\r\n");
        // The blank line at the end is kept, and the header goes behind it.
        QTest::newRow("add new section after blank lines")
            << true << QByteArray("[Other]\nx=1\n\n") << s << k << v << QByteArray("[Other]\nx=1\n\n[SETTING]\nServerName=new\n");
        QTest::newRow("add new section, last line without ending")
            << true << QByteArray("[Other]\nx=1") << s << k << v << QByteArray("[Other]\nx=1\n[SETTING]\nServerName=new\n");
        // Two LF against one CRLF: the majority decides for added lines, whatever the nearest line
        // uses.
        QTest::newRow("new lines follow the dominant LF")
            << true << QByteArray("[Other]\nx=1\ny=2\r\n") << s << k << v << QByteArray("[Other]\nx=1\ny=2\r\n[SETTING]\nServerName=new\n");
        // The reverse count, two CRLF against one LF. The added line gets CRLF although the line
        // just before it ends in LF.
        QTest::newRow("new lines follow the dominant CRLF")
            << true << QByteArray("[SETTING]\r\nx=1\r\ny=2\n") << s << k << v << QByteArray("[SETTING]\r\nx=1\r\ny=2\nServerName=new\r\n");
        // There is no ending to go by, so CRLF is taken, as it is for an empty or missing file.
        QTest::newRow("line without ending gets CRLF")
            << true << QByteArray("[Other]") << s << k << v << QByteArray("[Other]\r\n[SETTING]\r\nServerName=new\r\n");
        QTest::newRow("empty file") << true << QByteArray() << s << k << v << QByteArray("[SETTING]\r\nServerName=new\r\n");
        QTest::newRow("missing file is created") << false << QByteArray() << s << k << v << QByteArray("[SETTING]\r\nServerName=new\r\n");
        QTest::newRow("BOM kept")
            << true << QByteArray("\xEF\xBB\xBF[SETTING]\r\nservername=old\r\n") << s << k << v
            << QByteArray("\xEF\xBB\xBF[SETTING]\r\nServerName=new\r\n");

        // 新服务器: GBK D0C2 B7FE CEF1 C6F7, UTF-8 E696B0 E69C8D E58AA1 E599A8; 旧: GBK BEC9, UTF-8 E697A7.
        const QString chinese = QStringLiteral("新服务器");
        QTest::newRow("GBK file gets GBK value")
            << true << QByteArray("[SETTING]\r\nservername=\xBE\xC9\r\n") << s << k << chinese
            << QByteArray("[SETTING]\r\nServerName=\xD0\xC2\xB7\xFE\xCE\xF1\xC6\xF7\r\n");
        // Section names are encoded like values: the header is written as C9E8 D6C3 to match the
        // GBK text already in the file.
        QTest::newRow("GBK file gets GBK section")
            << true << QByteArray("[A]\r\nx=\xBE\xC9\r\n") << QStringLiteral("设置") << k << v
            << QByteArray("[A]\r\nx=\xBE\xC9\r\n[\xC9\xE8\xD6\xC3]\r\nServerName=new\r\n");
        // The only UTF-8 text is in the line being replaced. The encoding is therefore judged on
        // the old content; judged after the replacement, the file would be plain ASCII and the
        // value would go in as GBK.
        QTest::newRow("UTF-8 file gets UTF-8 value")
            << true << QByteArray("[SETTING]\r\nservername=\xE6\x97\xA7\r\n") << s << k << chinese
            << QByteArray("[SETTING]\r\nServerName=\xE6\x96\xB0\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\r\n");
        // The byte order mark alone settles it. The same content without the mark counts as ASCII
        // and gets GBK, as the next row shows.
        QTest::newRow("UTF-8 file with BOM gets UTF-8 value")
            << true << QByteArray("\xEF\xBB\xBF[SETTING]\r\nservername=old\r\n") << s << k << chinese
            << QByteArray("\xEF\xBB\xBF[SETTING]\r\nServerName=\xE6\x96\xB0\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\r\n");
        QTest::newRow("ASCII file gets GBK value")
            << true << QByteArray("[SETTING]\r\nservername=old\r\n") << s << k << chinese
            << QByteArray("[SETTING]\r\nServerName=\xD0\xC2\xB7\xFE\xCE\xF1\xC6\xF7\r\n");
        QTest::newRow("missing file gets GBK value")
            << false << QByteArray() << s << k << chinese
            << QByteArray("[SETTING]\r\nServerName=\xD0\xC2\xB7\xFE\xCE\xF1\xC6\xF7\r\n");
        QTest::newRow("ASCII file gets GBK section")
            << true << QByteArray("[A]\r\nx=1\r\n") << QStringLiteral("设置") << k << v
            << QByteArray("[A]\r\nx=1\r\n[\xC9\xE8\xD6\xC3]\r\nServerName=new\r\n");
        // 小 is GBK D0A1, which is also valid UTF-8 (U+0421): written so, it would read back as
        // another letter. UTF-8 E5B08F.
        QTest::newRow("ASCII file: GBK that reads as UTF-8 goes in as UTF-8")
            << true << QByteArray("[SETTING]\r\nservername=old\r\n") << s << k << QStringLiteral("小")
            << QByteArray("[SETTING]\r\nServerName=\xE5\xB0\x8F\r\n");
        // U+1F600 has no GBK form: UTF-8 F09F9880 keeps it.
        QTest::newRow("ASCII file: text outside GBK goes in as UTF-8")
            << true << QByteArray("[SETTING]\r\npassword=old\r\n") << s << QStringLiteral("PassWord")
            << QStringLiteral("pw\U0001F600") << QByteArray("[SETTING]\r\nPassWord=pw\xF0\x9F\x98\x80\r\n");
    }
    void write()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);

        // The edit itself works on bytes and touches no file; the steps below repeat it through
        // writeString.
        QCOMPARE(profile::withValue(before, section, key, value), after);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("system.ini"));
        if (exists)
            QVERIFY(writeFile(path, before));
        profile::writeString(path, section, key, value);
        QCOMPARE(readFile(path), after);
        // The value must come back as it went in, which also checks that the chosen encoding is
        // recognized again.
        QCOMPARE(profile::readString(path, section, key, kDefault), value);
        // Only the file itself: no temporary left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("system.ini")});
    }

    // The mixed case: a Chinese value written into a file of plain ASCII, then a line typed in
    // by hand with Notepad on a Chinese Windows (GBK). Both read back.
    void handEditedGbkLineAfterAWrite()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("system.ini"));
        QVERIFY(writeFile(path, "[SETTING]\r\nservername=.\r\nusername=sa\r\n"));
        profile::writeString(path, QStringLiteral("SETTING"), QStringLiteral("DataBase"), QStringLiteral("足浴库"));
        // A file of plain ASCII takes the code page: 足浴库 becomes D7E3 D4A1 BFE2.
        QCOMPARE(readFile(path), QByteArray("[SETTING]\r\nservername=.\r\nusername=sa\r\nDataBase=\xD7\xE3\xD4\xA1\xBF\xE2\r\n"));

        // 备注=前台 in GBK, appended as Notepad saves it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // Four bytes for 备注, the equals sign, four for 前台 and two for the line ending make 11.
        QCOMPARE(file.write("\xB1\xB8\xD7\xA2=\xC7\xB0\xCC\xA8\r\n"), qint64(11));
        // Closing flushes the buffered bytes; the reads below open the file by its path.
        file.close();

        QCOMPARE(profile::readString(path, QStringLiteral("SETTING"), QStringLiteral("database"), kDefault),
                 QStringLiteral("足浴库"));
        // 前台 alone would pass for UTF-8. The database line prevents that: D7 would open a two-byte
        // UTF-8 character, and E3 cannot continue it, so the file as a whole is read as GBK.
        QCOMPARE(profile::readString(path, QStringLiteral("SETTING"), QStringLiteral("备注"), kDefault),
                 QStringLiteral("前台"));

        // The next write still goes in GBK, beside the hand-written line.
        profile::writeString(path, QStringLiteral("SETTING"), QStringLiteral("PassWord"), QStringLiteral("密码"));
        QCOMPARE(readFile(path), QByteArray("[SETTING]\r\nservername=.\r\nusername=sa\r\nDataBase=\xD7\xE3\xD4\xA1\xBF\xE2\r\n"
                                            "\xB1\xB8\xD7\xA2=\xC7\xB0\xCC\xA8\r\nPassWord=\xC3\xDC\xC2\xEB\r\n"));
        QCOMPARE(profile::readString(path, QStringLiteral("SETTING"), QStringLiteral("database"), kDefault),
                 QStringLiteral("足浴库"));
    }

    // A file in the code page cannot take text the code page has no form for: refused, naming
    // the file, and the file stays as it was.
    void gbkFileRefusesTextOutsideTheCodePage()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("system.ini"));
        // The Chinese value makes this a GBK file, so writing a UTF-8 value into it would leave
        // two encodings side by side.
        const QByteArray content("[SETTING]\r\ndatabase=\xD7\xE3\xD4\xA1\xBF\xE2\r\n");
        QVERIFY(writeFile(path, content));
        // Stays empty if nothing is raised, and then the checks on the message fail.
        QString message;
        try {
            profile::writeString(path, QStringLiteral("SETTING"), QStringLiteral("PassWord"), QStringLiteral("pw\U0001F600"));
        } catch (const Failure& failure) {
            message = failure.message();
        }
        // The path is compared with native separators, which is how the message has to show it.
        QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("GBK")), qPrintable(message));
        QCOMPARE(readFile(path), content);
    }

    // Greek alone as UTF-8, in a file without Chinese, would read back as GBK: refused, and
    // the file stays as it was. Beside Chinese it goes in.
    void utf8ThatWouldReadAsGbkRefused()
    {
        // ł has no GBK form, so it could go in only as UTF-8 C5 82. Those two bytes are also a GBK
        // pair, and with no Chinese in the file they would be read back as one.
        const QByteArray ascii("[SETTING]\r\nusername=sa\r\n");
        try {
            (void)profile::withValue(ascii, QStringLiteral("SETTING"), QStringLiteral("PassWord"), QStringLiteral("ł"));
            QFAIL("a value that would read back as GBK was written");
        } catch (const Failure& failure) {
            QVERIFY2(failure.message().contains(QStringLiteral("GBK")), qPrintable(failure.message()));
        }
        // Here the file already holds Chinese in UTF-8, which keeps the reading on UTF-8 after C5
        // 82 is added.
        const QByteArray chinese("[SETTING]\nservername=\xE8\xB6\xB3\xE6\xB5\xB4\n");
        QCOMPARE(profile::withValue(chinese, QStringLiteral("SETTING"), QStringLiteral("PassWord"), QStringLiteral("ł")),
                 QByteArray("[SETTING]\nservername=\xE8\xB6\xB3\xE6\xB5\xB4\nPassWord=\xC5\x82\n"));
    }

    void writeKeepsPermissions()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("system.ini"));
        QVERIFY(writeFile(path, "[SETTING]\r\n"));
        // Differs from the mode a newly created file usually gets, so a write that puts a fresh
        // file in place has to carry the old mode over.
        const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(path, permissions));
        profile::writeString(path, QStringLiteral("SETTING"), QStringLiteral("PassWord"), QStringLiteral("secret"));
        QCOMPARE(readFile(path), QByteArray("[SETTING]\r\nPassWord=secret\r\n"));
        // Qt also reports what the current user may do, as separate bits that were never set here,
        // so these are masked out before comparing.
        QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), permissions);
    }

    void writeRefused_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("name");
        QTest::newRow("read-only file") << true << QStringLiteral("system.ini");
        // The folder is not created on the way: the write has to fail, and the test checks that no
        // file appears.
        QTest::newRow("missing folder") << false << QStringLiteral("missing/system.ini");
    }
    void writeRefused()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, name);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        const QByteArray content("[SETTING]\r\nservername=old\r\n");
        if (readOnly) {
            QVERIFY(writeFile(path, content));
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }

        QString message;
        try {
            profile::writeString(path, QStringLiteral("SETTING"), QStringLiteral("ServerName"), QStringLiteral("new"));
        } catch (const Failure& failure) {
            message = failure.message();
        }
        QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
        // Two kinds of nothing happened: the read-only file has its old content, and in the
        // missing folder there is still no file.
        if (readOnly)
            QCOMPARE(readFile(path), content);
        else
            QVERIFY(!QFile::exists(path));
        // Gives back the write permission so that the temporary folder can be removed on platforms
        // that refuse to delete read-only files. Where no file exists the call has no effect.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void serviceRead_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QStringList>("values");  // server, database, user, password
        QTest::addColumn<DatabaseDriver>("driver");
        QTest::addColumn<QString>("driverText");
        QTest::addColumn<QString>("odbcDriver");  // "<default>": none named, the best one installed is taken

        // What the service takes for a key that is absent. A key that is present with an empty
        // value does not get these.
        const QStringList defaults{QStringLiteral("."), QStringLiteral("zy_sos"), QStringLiteral("sa"), QString()};
        QTest::newRow("only ServerName")
            << true << QByteArray("[SETTING]\r\nServerName=srv1\r\n") << true
            << QStringList{QStringLiteral("srv1"), QStringLiteral("zy_sos"), QStringLiteral("sa"), QString()}
            << DatabaseDriver::SqlServer << QString() << kDefault;
        QTest::newRow("empty file") << true << QByteArray() << true << defaults << DatabaseDriver::SqlServer << QString() << kDefault;
        // The settings must come back untouched, not reset to the defaults, so the expected values
        // are the ones the test puts in beforehand.
        QTest::newRow("missing file leaves settings alone")
            << false << QByteArray() << false
            << QStringList{QStringLiteral("keep-server"), QStringLiteral("keep-db"), QStringLiteral("keep-user"), QStringLiteral("keep-pw")}
            << DatabaseDriver::Unknown << QStringLiteral("keep-driver") << QStringLiteral("keep-odbc");
        QTest::newRow("all keys")
            << true
            << QByteArray("[SETTING]\r\nservername=host,1433\r\ndatabase=shop\r\nusername=boss\r\npassword=pw\r\n"
                          "driver=sqlserver\r\nodbcdriver=FreeTDS\r\n")
            << true << QStringList{QStringLiteral("host,1433"), QStringLiteral("shop"), QStringLiteral("boss"), QStringLiteral("pw")}
            << DatabaseDriver::SqlServer << QStringLiteral("sqlserver") << QStringLiteral("FreeTDS");
        // servername and username stay empty because their keys are there; database is absent and
        // so gets zy_sos.
        QTest::newRow("empty values stay empty")
            << true << QByteArray("[SETTING]\r\nservername=\r\nusername=\r\nodbcdriver=\r\n") << true
            << QStringList{QString(), QStringLiteral("zy_sos"), QString(), QString()} << DatabaseDriver::SqlServer << QString() << QString();
        QTest::newRow("driver sqlite")
            << true << QByteArray("[SETTING]\ndriver=sqlite\ndatabase=zy_sos.db\n") << true
            << QStringList{QStringLiteral("."), QStringLiteral("zy_sos.db"), QStringLiteral("sa"), QString()}
            << DatabaseDriver::Sqlite << QStringLiteral("sqlite") << kDefault;
        // Blanks are trimmed and letter case is ignored when the driver is chosen, but driverText
        // keeps the spelling of the file.
        QTest::newRow("driver SQLITE") << true << QByteArray("[SETTING]\ndriver= SQLITE \n") << true << defaults
                                       << DatabaseDriver::Sqlite << QStringLiteral("SQLITE") << kDefault;
        QTest::newRow("driver SqlServer") << true << QByteArray("[SETTING]\ndriver=SqlServer\n") << true << defaults
                                          << DatabaseDriver::SqlServer << QStringLiteral("SqlServer") << kDefault;
        // An empty driver means the same as no driver key: SQL Server.
        QTest::newRow("driver empty") << true << QByteArray("[SETTING]\ndriver=\n") << true << defaults
                                      << DatabaseDriver::SqlServer << QString() << kDefault;
        // An unknown name does not fall back to SQL Server. Its text is kept, so a message can
        // quote it.
        QTest::newRow("driver unknown") << true << QByteArray("[SETTING]\ndriver=mysql\n") << true << defaults
                                        << DatabaseDriver::Unknown << QStringLiteral("mysql") << kDefault;
    }
    void serviceRead()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        QFETCH(QStringList, values);
        QFETCH(DatabaseDriver, driver);
        QFETCH(QString, driverText);
        QFETCH(QString, odbcDriver);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("system.ini"));
        if (exists)
            QVERIFY(writeFile(path, content));

        ConnectionSettings settings;
        // The fields start with values that are no defaults, so three outcomes can be told apart:
        // left alone, set to a default, and read from the file.
        settings.serverName = QStringLiteral("keep-server");
        settings.databaseName = QStringLiteral("keep-db");
        settings.userName = QStringLiteral("keep-user");
        settings.password = QStringLiteral("keep-pw");
        settings.driver = DatabaseDriver::Unknown;
        settings.driverText = QStringLiteral("keep-driver");
        settings.odbcDriver = QStringLiteral("keep-odbc");

        QCOMPARE(bathsrv::readServiceSettings(path, settings), found);
        QCOMPARE((QStringList{settings.serverName, settings.databaseName, settings.userName, settings.password}), values);
        QCOMPARE(settings.driver, driver);
        QCOMPARE(settings.driverText, driverText);
        // The marker stands for an empty string here; both a missing and an empty odbcdriver key
        // give one.
        QCOMPARE(settings.odbcDriver, odbcDriver == kDefault ? QString() : odbcDriver);
    }

    void tconfigPath()
    {
        // The path is simply put together from the folder; neither the folder nor the file has to
        // exist.
        QCOMPARE(Tconfig(QStringLiteral("/opt/bath")).settingsPath(), QStringLiteral("/opt/bath/system.ini"));
    }

    void tconfigReadWithoutFileCreatesIt()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Tconfig config(dir.path());
        // An entry from before, which has to be gone after the read: the list is replaced, not
        // extended.
        QStringList list{QStringLiteral("stale")};
        config.ReadSettings(list);
        QCOMPARE(list, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("zy_sos"), QStringLiteral("sa"), QString(),
                                    QStringLiteral("1")}));
        // Checked on its own because readFile gives an empty array for a missing file too. The
        // defaults just returned are not written into the new file.
        QVERIFY(QFile::exists(config.settingsPath()));
        QCOMPARE(readFile(config.settingsPath()), QByteArray());

        // The service's own defaults apply to that same empty file.
        ConnectionSettings settings;
        // The result is true now that the file exists, even with nothing in it.
        QVERIFY(bathsrv::readServiceSettings(config.settingsPath(), settings));
        QCOMPARE(settings.serverName, QStringLiteral("."));
        QCOMPARE(settings.databaseName, QStringLiteral("zy_sos"));
        QCOMPARE(settings.userName, QStringLiteral("sa"));
        QCOMPARE(settings.password, QString());
    }

    void tconfigWrite_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        // With no file, the five keys are written in list order under a new header, with CRLF
        // endings.
        QTest::newRow("no file")
            << false << QByteArray()
            << QByteArray("[SETTING]\r\nServerName=10.0.0.5\r\nDataBase=zy_sos\r\nUserName=sa\r\nPassWord=secret\r\nisFreshlog=1\r\n");
        // ServerName and PassWord replace their lines in place. The other three are added in list
        // order behind the last filled line of the section, before the blank line, and take the
        // file's LF endings.
        QTest::newRow("existing keys replaced, the rest kept")
            << true << QByteArray("[SETTING]\nservername=.\n; edited by hand\npassword=\n\n[Other]\nx=1\n")
            << QByteArray("[SETTING]\nServerName=10.0.0.5\n; edited by hand\nPassWord=secret\nDataBase=zy_sos\nUserName=sa\n"
                          "isFreshlog=1\n\n[Other]\nx=1\n");
    }
    void tconfigWrite()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Tconfig config(dir.path());
        if (exists)
            QVERIFY(writeFile(config.settingsPath(), before));

        const QStringList written{QStringLiteral("10.0.0.5"), QStringLiteral("zy_sos"), QStringLiteral("sa"), QStringLiteral("secret"),
                                  QStringLiteral("1")};
        config.WriteSettings(written);
        QCOMPARE(readFile(config.settingsPath()), after);

        // The same list has to come back, so reading and writing must agree on which position
        // belongs to which key.
        QStringList list;
        config.ReadSettings(list);
        QCOMPARE(list, written);

        // The service reads the file through its own function; this ties the two readers to the
        // same section and key names.
        ConnectionSettings settings;
        QVERIFY(bathsrv::readServiceSettings(config.settingsPath(), settings));
        QCOMPARE(settings.serverName, QStringLiteral("10.0.0.5"));
        QCOMPARE(settings.password, QStringLiteral("secret"));
    }

    void tconfigWriteShortListDoesNothing_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("exists");
        // Four is the limit case, one entry short of the five that are needed; zero and three lie
        // further below.
        for (const int entries : {0, 3, 4}) {
            QTest::addRow("%d entries, no file", entries) << entries << false;
            QTest::addRow("%d entries, existing file", entries) << entries << true;
        }
    }
    void tconfigWriteShortListDoesNothing()
    {
        QFETCH(int, entries);
        QFETCH(bool, exists);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Tconfig config(dir.path());
        const QByteArray content("[SETTING]\nservername=old\n");
        if (exists)
            QVERIFY(writeFile(config.settingsPath(), content));

        // The entries are v0, v1 and so on, which differ from the old content, so a partial write
        // would show.
        QStringList list;
        for (int i = 0; i < entries; ++i)
            list.append(QStringLiteral("v%1").arg(i));
        config.WriteSettings(list);

        // A list that is too short neither creates a file nor changes one; the read, by contrast,
        // does create a missing file.
        QCOMPARE(QFile::exists(config.settingsPath()), exists);
        if (exists)
            QCOMPARE(readFile(config.settingsPath()), content);
    }

    void tconfigWriteRefusedNamesFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Tconfig config(dir.path());
        const QByteArray content("[SETTING]\r\nServerName=old\r\n");
        QVERIFY(writeFile(config.settingsPath(), content));
        QVERIFY(QFile::setPermissions(config.settingsPath(), QFileDevice::ReadOwner));

        QString message;
        try {
            config.WriteSettings({QStringLiteral("new"), QStringLiteral("db"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("1")});
        } catch (const Failure& failure) {
            message = failure.message();
        }
        QVERIFY2(message.contains(QDir::toNativeSeparators(config.settingsPath())), qPrintable(message));
        // Five values were to be written; not one of them may have reached the file.
        QCOMPARE(readFile(config.settingsPath()), content);
        // Makes the file writable again so that the temporary folder can be cleaned up.
        QFile::setPermissions(config.settingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

// Supplies a main with a core application and no GUI. The moc file included after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
