/*
 * Converts text with a pair of Qt converters that are looked up once, when the codec is built, and
 * then reused by the const decode and encode calls. Neither direction works unless both converters
 * were found.
 */
#include "shared/narrow_codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace bathsrv {

struct NarrowCodec::Impl {
    // Kept, not made per call: finding a converter by name costs more than most texts.
    mutable QStringDecoder decoder;
    mutable QStringEncoder encoder;
};

NarrowCodec::NarrowCodec(const QString& name) : m_impl(std::make_unique<Impl>())
{
    // Matched exactly, letter case included; any other spelling is looked up as a converter name.
    if (name == QLatin1String("System")) {
        m_impl->decoder = QStringDecoder(QStringConverter::System, QStringConverter::Flag::Stateless);
        m_impl->encoder = QStringEncoder(QStringConverter::System, QStringConverter::Flag::Stateless);
        return;
    }
    const QByteArray latin = name.toLatin1();
    m_impl->decoder = QStringDecoder(latin.constData(), QStringConverter::Flag::Stateless);
    m_impl->encoder = QStringEncoder(latin.constData(), QStringConverter::Flag::Stateless);
}

NarrowCodec::~NarrowCodec() = default;
NarrowCodec::NarrowCodec(NarrowCodec&&) noexcept = default;
NarrowCodec& NarrowCodec::operator=(NarrowCodec&&) noexcept = default;

bool NarrowCodec::isValid() const { return m_impl->decoder.isValid() && m_impl->encoder.isValid(); }

QString NarrowCodec::decode(const QByteArray& bytes) const
{
    if (!isValid())
        return {};
    // The same converter object serves successive calls, so whatever an earlier text left in it is
    // cleared first.
    m_impl->decoder.resetState();
    return m_impl->decoder.decode(bytes);
}

QByteArray NarrowCodec::encode(const QString& text) const
{
    if (!isValid())
        return {};
    m_impl->encoder.resetState();
    return m_impl->encoder.encode(text);
}

}  // namespace bathsrv
