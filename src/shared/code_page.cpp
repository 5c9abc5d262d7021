#include "shared/code_page.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace bathsrv::codepage {

QByteArray toAnsi(const QString& text)
{
    QStringEncoder encoder("GBK");
    if (!encoder.isValid())
        return text.toLocal8Bit();
    return encoder.encode(text);
}

QString fromAnsi(const QByteArray& bytes)
{
    QStringDecoder decoder("GBK");
    if (!decoder.isValid())
        return QString::fromLocal8Bit(bytes);
    return decoder.decode(bytes);
}

}  // namespace bathsrv::codepage
