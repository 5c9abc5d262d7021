#include "shared/code_page.h"

#include "shared/narrow_codec.h"

namespace bathsrv::codepage {

// A codec per call: these run on more than one thread, and a codec keeps state while it works.

QByteArray toAnsi(const QString& text)
{
    const NarrowCodec gbk(QStringLiteral("GBK"));
    return gbk.isValid() ? gbk.encode(text) : text.toLocal8Bit();
}

QString fromAnsi(const QByteArray& bytes)
{
    const NarrowCodec gbk(QStringLiteral("GBK"));
    return gbk.isValid() ? gbk.decode(bytes) : QString::fromLocal8Bit(bytes);
}

}  // namespace bathsrv::codepage
