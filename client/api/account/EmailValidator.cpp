#include "client/api/account/EmailValidator.h"

namespace {

// A local part of letters, digits, "_", "-" and "+" tags, with single dots
// between its pieces; a domain of labels that start and end with a letter or a
// digit, up to 63 of them; a top-level label of 2 to 63 letters, or an
// internationalised one ("xn--" and its encoding).
const char EmailPattern[] = "^[A-Za-z0-9_+\\-]+(\\.[A-Za-z0-9_+\\-]+)*"
                            "@([A-Za-z0-9]([A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?\\.)+"
                            "([A-Za-z]{2,63}|[Xx][Nn]--[A-Za-z0-9]([A-Za-z0-9\\-]{0,57}[A-Za-z0-9])?)$";

} // namespace

EmailValidator::EmailValidator(QObject* parent)
    : QRegExpValidator(QRegExp(QLatin1String(EmailPattern), Qt::CaseSensitive, QRegExp::RegExp), parent)
{}
