/*
 * Limits text by its size in the ANSI code page: with a limit of 4, two Chinese characters fit and
 * a third is Invalid.
 */
#include "tasks/ui/ansi_length_validator.h"

#include "shared/code_page.h"

namespace bathsrv {

AnsiLengthValidator::AnsiLengthValidator(int maxBytes, QObject* parent) : QValidator(parent), m_maxBytes(maxBytes) {}

QValidator::State AnsiLengthValidator::validate(QString& input, int&) const
{
    return codepage::toAnsi(input).size() <= m_maxBytes ? Acceptable : Invalid;
}

}  // namespace bathsrv
