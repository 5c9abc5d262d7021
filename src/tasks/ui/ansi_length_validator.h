#pragma once

#include <QValidator>

namespace bathsrv {

// Accepts texts of at most `maxBytes` bytes in the ANSI code page, the size in which the
// database counts its text columns (a Chinese character takes two).
class AnsiLengthValidator final : public QValidator {
    Q_OBJECT
public:
    AnsiLengthValidator(int maxBytes, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
    int maxBytes() const { return m_maxBytes; }

private:
    int m_maxBytes;
};

}  // namespace bathsrv
