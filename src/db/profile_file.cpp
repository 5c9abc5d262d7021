#include "db/profile_file.h"

#include "shared/code_page.h"
#include "shared/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace bathsrv::profile {

namespace {

// The longest value the old reader ever saw: its buffer held 2048 characters with the NUL.
constexpr qsizetype kMaxValueLength = 2047;

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray kCrLf = QByteArrayLiteral("\r\n");
const QByteArray kLf = QByteArrayLiteral("\n");

// Files written by hand on a Chinese Windows are GBK; files written by newer tools are
// UTF-8. A file that decodes cleanly as UTF-8 is read as UTF-8 (plain ASCII is both), unless
// it is short GBK that happens to be valid UTF-8 (see chanceUtf8).
enum class Encoding { Utf8, Ansi };

// One line of the file as byte offsets: the text is [begin, end), its line ending
// [end, next). Offsets rather than copies so that a write can splice the original bytes.
struct Line {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;
    // Only LF ends a line: a CR left at the very end of the file (a CRLF cut short) is no
    // ending, and anything appended after it would join this line.
    bool endsWithLf = false;

    bool hasEnding() const { return endsWithLf; }
};

struct ParsedFile {
    Encoding encoding = Encoding::Utf8;
    // Nothing but ASCII after the BOM: the file has not chosen an encoding yet.
    bool asciiOnly = true;
    bool bom = false;
    QList<Line> lines;
};

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool isChineseText(char16_t c)
{
    return (c >= 0x3000 && c <= 0x303F)      // CJK symbols and punctuation
        || (c >= 0x3400 && c <= 0x4DBF)      // CJK extension A
        || (c >= 0x4E00 && c <= 0x9FFF)      // CJK unified ideographs
        || (c >= 0xF900 && c <= 0xFAFF)      // CJK compatibility ideographs
        || (c >= 0xFF00 && c <= 0xFFEF)      // full-width forms
        || (c >= 0x2000 && c <= 0x206F)      // general punctuation: “” … ‰
        || c == 0x00B7 || c == 0x00D7 || c == 0x00F7;  // · × ÷
}

// GBK bytes can be valid UTF-8 by chance: "前台" is C7B0 CCA8 in GBK, and as UTF-8 "ǰ̨". Short
// chance UTF-8 is made of two-byte sequences, read as letters of Latin Extended, Greek,
// Cyrillic, combining marks and the like. A settings file really written in UTF-8 here holds
// Chinese (three-byte sequences) or Latin-1 letters. So a text whose UTF-8 reading has such
// letters and nothing beyond two bytes, and whose GBK reading is Chinese through and through,
// is GBK.
bool chanceUtf8(QByteArrayView body)
{
    bool strange = false;
    for (const QChar c : QString::fromUtf8(body)) {
        const char16_t u = c.unicode();
        if (u >= 0x800)
            return false;
        strange = strange || (u >= 0x80 && u < 0xA0) || (u >= 0x100 && u < 0x800);
    }
    if (!strange)
        return false;
    const QByteArray bytes = body.toByteArray();
    const QString gbk = codepage::fromAnsi(bytes);
    if (codepage::toAnsi(gbk) != bytes)
        return false;
    for (const QChar c : gbk) {
        if (c.unicode() >= 0x80 && !isChineseText(c.unicode()))
            return false;
    }
    return true;
}

ParsedFile parse(const QByteArray& content)
{
    ParsedFile file;
    // A BOM belongs to no line, so it survives every rewrite untouched.
    file.bom = content.startsWith(kUtf8Bom);
    const qsizetype start = file.bom ? kUtf8Bom.size() : 0;
    const QByteArrayView body = QByteArrayView(content).sliced(start);
    file.encoding = body.isValidUtf8() && !chanceUtf8(body) ? Encoding::Utf8 : Encoding::Ansi;
    file.asciiOnly = isAscii(body);

    // Splitting on bytes is safe for GBK as well: its trail bytes never take the values of
    // CR or LF.
    qsizetype pos = start;
    while (pos < content.size()) {
        Line line;
        line.begin = pos;
        const qsizetype newline = content.indexOf('\n', pos);
        if (newline < 0) {
            line.end = line.next = content.size();
            if (line.end > line.begin && content.at(line.end - 1) == '\r')
                --line.end;
        } else {
            line.end = newline;
            line.next = newline + 1;
            line.endsWithLf = true;
            if (line.end > line.begin && content.at(line.end - 1) == '\r')
                --line.end;
        }
        file.lines.append(line);
        pos = line.next;
    }
    return file;
}

QString decode(QByteArrayView bytes, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? QString::fromUtf8(bytes) : codepage::fromAnsi(bytes.toByteArray());
}

QByteArray encode(const QString& text, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? text.toUtf8() : codepage::toAnsi(text);
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QStringView trimBlanks(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text.at(from)))
        ++from;
    while (to > from && isBlank(text.at(to - 1)))
        --to;
    return text.sliced(from, to - from);
}

char16_t foldAscii(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? char16_t(u + (u'a' - u'A')) : u;
}

// Only ASCII letters fold: names in system.ini are ASCII, and a locale-dependent fold would
// make the same file read differently on different machines.
bool sameName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a.at(i)) != foldAscii(b.at(i)))
            return false;
    }
    return true;
}

// The section name of a header line "[name]" (blanks allowed around the line and the name),
// or nothing for any other line.
std::optional<QStringView> sectionName(QStringView trimmedLine)
{
    if (!trimmedLine.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = trimmedLine.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return trimBlanks(trimmedLine.sliced(1, close - 1));
}

QString cleanValue(QStringView raw)
{
    QStringView value = trimBlanks(raw);
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            value = value.sliced(1, value.size() - 2);
    }
    if (value.size() > kMaxValueLength) {
        value = value.first(kMaxValueLength);
        // Never hand out half of a surrogate pair.
        if (value.back().isHighSurrogate())
            value.chop(1);
    }
    return value.toString();
}

// Where a key lives in the file: its section (the first of that name), the key's line (the
// first of that name inside that section) and the section's last non-blank line, after which
// a new key goes.
struct Location {
    qsizetype sectionLine = -1;
    qsizetype lastFilledLine = -1;
    qsizetype keyLine = -1;
    QString rawValue;
};

Location locate(const QByteArray& content, const ParsedFile& file, const QString& section, const QString& key)
{
    Location found;
    bool inSection = false;
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const Line& line = file.lines.at(i);
        QByteArrayView bytes = QByteArrayView(content).sliced(line.begin, line.end - line.begin);
        // Files joined together carry the second one's BOM inside; it means nothing there either,
        // whichever encoding the file is read in (UTF-8 decoding would drop it, GBK would turn it
        // and the next byte into two stray characters).
        if (bytes.startsWith(kUtf8Bom))
            bytes = bytes.sliced(kUtf8Bom.size());
        const QString text = decode(bytes, file.encoding);
        const QStringView trimmed = trimBlanks(text);

        if (const auto name = sectionName(trimmed)) {
            if (inSection)
                break;  // only the first section of that name counts
            if (sameName(*name, section)) {
                inSection = true;
                found.sectionLine = found.lastFilledLine = i;
            }
            continue;
        }
        if (!inSection || trimmed.isEmpty())
            continue;
        found.lastFilledLine = i;
        if (found.keyLine >= 0)
            continue;
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        if (sameName(trimBlanks(trimmed.first(equals)), key)) {
            found.keyLine = i;
            found.rawValue = trimmed.sliced(equals + 1).toString();
        }
    }
    return found;
}

// New lines follow the file's own habit; a file without any line ending gets the Windows one.
QByteArray dominantEnding(const QByteArray& content, const ParsedFile& file)
{
    qsizetype crlf = 0;
    qsizetype lf = 0;
    for (const Line& line : file.lines) {
        const qsizetype length = line.next - line.end;
        if (length == 2)
            ++crlf;
        else if (length == 1 && content.at(line.end) == '\n')
            ++lf;
    }
    return lf > crlf ? kLf : kCrLf;
}

// What ends the file's unfinished last line: the missing LF after a CR that is there already,
// otherwise a whole line ending.
QByteArray finishLastLine(const QByteArray& content, const QByteArray& eol)
{
    return content.endsWith('\r') ? kLf : eol;
}

bool survivesAnsi(const QString& text)
{
    return codepage::fromAnsi(codepage::toAnsi(text)) == text;
}

[[noreturn]] void failWrite(const QString& path, const QString& reason)
{
    throw Failure(QStringLiteral("Cannot write settings file %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

// Root may write anything on Unix, so the owner's write bit is checked as well: a file
// without it is what a read-only file is on Windows, and it must stay untouched.
bool isReadOnly(const QFileInfo& info)
{
    return !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner);
}

}  // namespace

std::optional<QString> readValue(const QByteArray& content, const QString& section, const QString& key)
{
    const ParsedFile file = parse(content);
    const Location found = locate(content, file, section, key);
    if (found.keyLine < 0)
        return std::nullopt;
    return cleanValue(found.rawValue);
}

QString readString(const QString& path, const QString& section, const QString& key, const QString& fallback)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    return readValue(file.readAll(), section, key).value_or(fallback);
}

namespace {

QByteArray splice(const QByteArray& content, const ParsedFile& file, const Location& found, const QString& section,
                  const QString& key, const QString& value, Encoding encoding)
{
    const QByteArray keyLine = encode(key + QLatin1Char('=') + value, encoding);

    QByteArray result = content;
    if (found.keyLine >= 0) {
        const Line& line = file.lines.at(found.keyLine);
        result.replace(line.begin, line.end - line.begin, keyLine);
        return result;
    }

    const QByteArray eol = dominantEnding(content, file);
    if (found.sectionLine >= 0) {
        // After the section's last filled line, so blank lines that separate it from the next
        // section stay where they are.
        const Line& after = file.lines.at(found.lastFilledLine);
        if (after.hasEnding())
            result.insert(after.next, keyLine + eol);
        else
            result.append(finishLastLine(content, eol) + keyLine + eol);
        return result;
    }

    if (!file.lines.isEmpty() && !file.lines.constLast().hasEnding())
        result.append(finishLastLine(content, eol));
    result.append(encode(QLatin1Char('[') + section + QLatin1Char(']'), encoding) + eol);
    result.append(keyLine + eol);
    return result;
}

// New UTF-8 text must not make the file look like GBK to the next reader (letters of Latin
// Extended, Greek or Cyrillic alone, with no Chinese anywhere in the file), or every value in it
// would read back as something else.
QByteArray readsAsUtf8(QByteArray content)
{
    const ParsedFile after = parse(content);
    if (!after.bom && after.encoding != Encoding::Utf8)
        throw Failure(QStringLiteral("the text would read back as GBK: such letters need Chinese beside them in the "
                                     "file, or a UTF-8 byte order mark at its start"));
    return content;
}

}  // namespace

QByteArray withValue(const QByteArray& content, const QString& section, const QString& key, const QString& value)
{
    const ParsedFile file = parse(content);
    const Location found = locate(content, file, section, key);
    const QString written = section + key + value;

    // A file that is UTF-8 already stays so. Everything else is in the ANSI code page, as the
    // Windows profile functions write it and as Notepad on the hosts saves it: a file of plain
    // ASCII that got UTF-8 here would turn unreadable at the first GBK line added by hand.
    if (file.bom || (!file.asciiOnly && file.encoding == Encoding::Utf8))
        return readsAsUtf8(splice(content, file, found, section, key, value, Encoding::Utf8));
    if (!file.asciiOnly) {
        if (!survivesAnsi(written))
            throw Failure(QStringLiteral("the text holds characters that code page GBK cannot represent"));
        return splice(content, file, found, section, key, value, Encoding::Ansi);
    }
    // A file of plain ASCII is still free. Text the code page cannot hold goes in as UTF-8
    // rather than be lost, and so does GBK that would happen to be valid UTF-8.
    if (survivesAnsi(written)) {
        QByteArray ansi = splice(content, file, found, section, key, value, Encoding::Ansi);
        if (isAscii(ansi) || !ansi.isValidUtf8())
            return ansi;
    }
    return readsAsUtf8(splice(content, file, found, section, key, value, Encoding::Utf8));
}

void writeString(const QString& path, const QString& section, const QString& key, const QString& value)
{
    const QFileInfo info(path);
    QByteArray content;
    if (info.exists()) {
        if (!info.isFile())
            failWrite(path, QStringLiteral("not a file"));
        if (isReadOnly(info))
            failWrite(path, QStringLiteral("the file is read-only"));
        QFile current(path);
        if (!current.open(QIODevice::ReadOnly))
            failWrite(path, current.errorString());
        content = current.readAll();
        if (current.error() != QFileDevice::NoError)
            failWrite(path, current.errorString());
    }

    QByteArray updated;
    try {
        updated = withValue(content, section, key, value);
    } catch (const Failure& refused) {
        failWrite(path, refused.message());
    }

    // QSaveFile writes a temporary file beside the target and renames it over the target on
    // commit, keeping the target's permissions; until then the old file stays whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        failWrite(path, out.errorString());
    if (out.write(updated) != updated.size())
        failWrite(path, out.errorString());
    if (!out.commit())
        failWrite(path, out.errorString());
}

}  // namespace bathsrv::profile
