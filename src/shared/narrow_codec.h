#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace bathsrv {

// Text to and from a narrow code page named as the settings name it: "GBK", "GB18030",
// "Big5", "UTF-8", "Shift_JIS", ..., or "System" for the system's own. Every call stands alone:
// nothing carries over from one text to the next.
// Linux: Qt's converters (ICU). Windows: the system's code page tables, which every Windows
// carries whatever its language, so "GBK" means GBK there too.
class NarrowCodec final {
public:
    explicit NarrowCodec(const QString& name);
    ~NarrowCodec();
    NarrowCodec(NarrowCodec&&) noexcept;
    NarrowCodec& operator=(NarrowCodec&&) noexcept;

    // False for a name this system does not know; the other calls then return nothing.
    bool isValid() const;

    // Bytes that are no character of the code page come out as substitutes (U+FFFD where the
    // system has it); a character cut off at the end of the bytes may be dropped.
    QString decode(const QByteArray& bytes) const;
    // Characters the code page cannot carry come out as substitutes ("?"): a round trip through
    // decode() tells whether the text survived.
    QByteArray encode(const QString& text) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace bathsrv
