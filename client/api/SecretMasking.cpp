#include "client/api/SecretMasking.h"

#include "shared/VpnUserNameMask.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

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
    static const QRegularExpression pattern(
        QStringLiteral(R"(<(%1)(\s[^>]*?)?(?<!/)>.*?</\1\s*>)").arg(SecretName),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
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

// A remembered secret too short to hide wherever it stands is hidden where it
// stands alone.
QRegularExpression wholeWordPattern(const QString& secret)
{
    return QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])") + QRegularExpression::escape(secret)
                              + QStringLiteral("(?![A-Za-z0-9])"));
}

QMutex rememberedLock;
QStringList remembered;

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
        for (const QString& secret : qAsConst(remembered)) {
            if (secret.size() < MinRememberedSecret)
                masked.replace(wholeWordPattern(secret), SecretMask);
            else
                masked.replace(secret, SecretMask);
        }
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
    if (remembered.contains(value))
        return;
    remembered.append(value);
    // A secret holding another is hidden whole before the shorter one cuts it.
    std::sort(remembered.begin(), remembered.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

void forgetRememberedSecrets()
{
    const QMutexLocker lock(&rememberedLock);
    remembered.clear();
}
