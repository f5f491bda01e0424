/*
 * Limits a text to a maximum length in characters, and logs each rejected input.
 */
#include "client/ui/widgets/LengthValidator.h"

#include <QDebug>

LengthValidator::LengthValidator(int maxLength, QObject* parent)
    : QValidator(parent)
    , m_maxLength(maxLength)
{}

QValidator::State LengthValidator::validate(QString& input, int&) const
{
    if (input.length() <= m_maxLength)
        return Acceptable;
    qDebug() << "LengthValidator: maxLength of" << m_maxLength << "chars is reached";
    // Returns Invalid rather than Intermediate, so an edit that makes the text too long is refused
    // whole. A negative maximum refuses even an empty text.
    return Invalid;
}
