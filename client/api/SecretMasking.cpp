#include "client/api/SecretMasking.h"

#include "shared/VpnUserNameMask.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

const QString SecretName =
    QStringLiteral(R"((?:username|pass|passwd|secret|key|[A-Za-z0-9_.-]*(?:password|token|serial)[A-Za-z0-9_.-]*))");

// A name right after the start, "?", "&", ";" (as in "&amp;"), white space or
// an option's dashes, so that "serials=" inside another word's value is not
// taken for a parameter.
const QRegularExpression& parameterPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((^|[?&;\s]-{0,2})(%1)=[^&#\s<>"']+)").arg(SecretName),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// An option whose value is the next argument: "--password hunter2".
const QRegularExpression& optionPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((\s--?)(%1)([ \t]+)(?!-)[^\s<>"']+)").arg(SecretName),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& authorizationPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\b((?:Proxy-)?Authorization:[ \t]*)[^\r\n]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The element's whole content, nested markup and CDATA included; an empty
// element ("<token/>") has none.
const QRegularExpression& elementPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(<(%1)(\s[^>]*?)?(?<!/)>.*?</\1\s*>)").arg(SecretName),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// The forms a command line or a document gives a secret in without naming it
// by one of the names: "-pSecret" of database clients, "sshpass -p secret",
// "curl -u user:secret", "scheme://user:secret@host" and JSON's
// "password": "secret". Each captures what stays in front of the secret.
const QList<QRegularExpression>& formPatterns()
{
    static const QList<QRegularExpression> patterns{
        QRegularExpression(QStringLiteral(R"re((\s-p)(?=[^\s-])[^\s<>"']+)re")),
        QRegularExpression(QStringLiteral(R"re((\bsshpass\s+(?:-[a-oq-z]\S*\s+)*-p\s*)[^\s<>"']+)re")),
        QRegularExpression(QStringLiteral(R"re((\s(?:-u|--user)(?:[ \t]+|=)[^\s:<>"']*:)[^\s<>"']+)re")),
        QRegularExpression(QStringLiteral(R"re((\b[A-Za-z][A-Za-z0-9+.-]*://[^\s/:@<>"']*:)[^\s/@<>"']+(?=@))re")),
        QRegularExpression(QStringLiteral(R"re(("%1"\s*:\s*")(?:[^"\\]|\\.)*(?="))re").arg(SecretName),
                           QRegularExpression::CaseInsensitiveOption),
    };
    return patterns;
}

// A hexadecimal digit of an escape in either case.
QString hexDigit(int value)
{
    const QChar digit = QLatin1Char("0123456789ABCDEF"[value]);
    return value < 10 ? QString(digit) : QStringLiteral("[%1%2]").arg(digit, digit.toLower());
}

QString hexNumber(uint value)
{
    QString digits;
    do {
        digits.prepend(hexDigit(int(value % 16)));
        value /= 16;
    } while (value != 0);
    return digits;
}

// One character of a secret as it may stand in a text: itself, percent-encoded
// as a URL or a form body has it (a space also as "+"), or as XML and HTML
// escape it, by name or by number.
QString characterForms(uint code)
{
    const QString character = QString::fromUcs4(&code, 1);
    QStringList forms{QRegularExpression::escape(character)};
    QString percent;
    for (const char byte : character.toUtf8())
        percent += QLatin1Char('%') + hexDigit(uchar(byte) >> 4) + hexDigit(uchar(byte) & 0xf);
    forms << percent;
    forms << QStringLiteral("&#0*%1;").arg(code) << QStringLiteral("&#[xX]0*%1;").arg(hexNumber(code));
    static const QHash<uint, QString> named{{'&', QStringLiteral("&amp;")},   {'<', QStringLiteral("&lt;")},
                                            {'>', QStringLiteral("&gt;")},    {'"', QStringLiteral("&quot;")},
                                            {'\'', QStringLiteral("&apos;")}, {' ', QStringLiteral("\\+")}};
    if (named.contains(code))
        forms << named.value(code);
    return QStringLiteral("(?:") + forms.join(QLatin1Char('|')) + QLatin1Char(')');
}

// The secret in any mix of its forms. One too short to hide wherever it stands
// is hidden where it stands alone.
QRegularExpression secretPattern(const QString& secret)
{
    QString forms;
    for (const uint code : secret.toUcs4())
        forms += characterForms(code);
    if (secret.size() < MinRememberedSecret)
        forms = QStringLiteral("(?<![A-Za-z0-9])") + forms + QStringLiteral("(?![A-Za-z0-9])");
    QRegularExpression pattern(forms);
    pattern.optimize();
    return pattern;
}

struct RememberedSecret
{
    QString value;
    QRegularExpression pattern;
};

QMutex rememberedLock;
std::vector<RememberedSecret> remembered;

} // namespace

const QString SecretMask = QStringLiteral("***");

bool isSecretName(const QString& name)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(SecretName),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QString maskSecrets(const QString& text)
{
    QString masked = text;
    if (masked.contains(QLatin1String("username")))
        masked = QString::fromUtf8(maskVpnUserName(masked.toUtf8()));
    {
        const QMutexLocker lock(&rememberedLock);
        for (const RememberedSecret& secret : remembered)
            masked.replace(secret.pattern, SecretMask);
    }
    for (const QRegularExpression& pattern : formPatterns())
        masked.replace(pattern, QStringLiteral("\\1") + SecretMask);
    masked.replace(elementPattern(), QStringLiteral("<\\1\\2>") + SecretMask + QStringLiteral("</\\1>"));
    masked.replace(authorizationPattern(), QStringLiteral("\\1") + SecretMask);
    masked.replace(optionPattern(), QStringLiteral("\\1\\2\\3") + SecretMask);
    masked.replace(parameterPattern(), QStringLiteral("\\1\\2=") + SecretMask);
    return masked;
}

void rememberSecret(const QString& value)
{
    if (value.isEmpty())
        return;
    const QMutexLocker lock(&rememberedLock);
    if (std::any_of(remembered.begin(), remembered.end(),
                    [&value](const RememberedSecret& secret) { return secret.value == value; }))
        return;
    remembered.push_back({value, secretPattern(value)});
    // A secret holding another is hidden whole before the shorter one cuts it.
    std::stable_sort(remembered.begin(), remembered.end(), [](const RememberedSecret& a, const RememberedSecret& b) {
        return a.value.size() > b.value.size();
    });
}

void forgetRememberedSecrets()
{
    const QMutexLocker lock(&rememberedLock);
    remembered.clear();
}
