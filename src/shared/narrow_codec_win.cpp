/*
 * Converts text through the Win32 code page functions, after the constructor has resolved the
 * codec's name to a code page number. Both directions call the system function twice: first
 * without an output buffer to learn the length, then with a buffer of exactly that length.
 */
#include "shared/narrow_codec.h"

#include <QHash>

#include <optional>

#include <windows.h>

namespace bathsrv {

namespace {

// The names the settings use, to Windows code page numbers; none for a name not known here.
std::optional<UINT> codePageFor(const QString& name)
{
    static const QHash<QString, UINT> known = {
        {QStringLiteral("system"), CP_ACP},       {QStringLiteral("gbk"), 936},
        {QStringLiteral("gb2312"), 936},          {QStringLiteral("cp936"), 936},
        {QStringLiteral("ms936"), 936},           {QStringLiteral("gb18030"), 54936},
        {QStringLiteral("big5"), 950},            {QStringLiteral("cp950"), 950},
        {QStringLiteral("utf-8"), CP_UTF8},       {QStringLiteral("utf8"), CP_UTF8},
        {QStringLiteral("shift_jis"), 932},       {QStringLiteral("sjis"), 932},
        {QStringLiteral("euc-kr"), 949},          {QStringLiteral("iso-8859-1"), 28591},
        {QStringLiteral("latin1"), 28591},        {QStringLiteral("us-ascii"), 20127},
    };
    // The table's keys are lower case, so " GBK " becomes "gbk" and finds 936.
    const QString key = name.trimmed().toLower();
    if (const auto it = known.constFind(key); it != known.cend())
        return it.value();
    // "cp1252", "windows-1252" and the like name the number themselves.
    for (const QLatin1String prefix : {QLatin1String("windows-"), QLatin1String("cp")}) {
        // "windows-1252" leaves "1252", which is read as the number. A rest that is not a number,
        // or a number this system has no table for, ends in nullopt.
        if (key.startsWith(prefix)) {
            bool ok = false;
            const uint number = key.mid(prefix.size()).toUInt(&ok);
            if (ok && number > 0 && IsValidCodePage(number))
                return number;
        }
    }
    return std::nullopt;
}

}  // namespace

struct NarrowCodec::Impl {
    UINT codePage = 0;
    // Tells an unknown name from the system's own code page: codePage is 0 in both cases, since
    // CP_ACP is 0.
    bool valid = false;
};

NarrowCodec::NarrowCodec(const QString& name) : m_impl(std::make_unique<Impl>())
{
    const std::optional<UINT> codePage = codePageFor(name);
    m_impl->codePage = codePage.value_or(0);
    // CP_ACP stands for whatever code page the system uses and is no real code page number, so it
    // skips the IsValidCodePage test.
    m_impl->valid = codePage && (*codePage == CP_ACP || IsValidCodePage(*codePage));
}

NarrowCodec::~NarrowCodec() = default;
NarrowCodec::NarrowCodec(NarrowCodec&&) noexcept = default;
NarrowCodec& NarrowCodec::operator=(NarrowCodec&&) noexcept = default;

bool NarrowCodec::isValid() const { return m_impl->valid; }

QString NarrowCodec::decode(const QByteArray& bytes) const
{
    // Empty input returns here because the Win32 call treats a length of 0 as an error.
    if (!m_impl->valid || bytes.isEmpty())
        return {};
    const int length = MultiByteToWideChar(m_impl->codePage, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    if (length <= 0)
        return {};
    QString text(length, Qt::Uninitialized);
    MultiByteToWideChar(m_impl->codePage, 0, bytes.constData(), int(bytes.size()),
                        reinterpret_cast<wchar_t*>(text.data()), length);
    return text;
}

QByteArray NarrowCodec::encode(const QString& text) const
{
    if (!m_impl->valid || text.isEmpty())
        return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    // The two last arguments must be null for CP_UTF8, which accepts no caller-chosen substitute.
    const int length = WideCharToMultiByte(m_impl->codePage, 0, wide, int(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    QByteArray bytes(length, Qt::Uninitialized);
    WideCharToMultiByte(m_impl->codePage, 0, wide, int(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

}  // namespace bathsrv
