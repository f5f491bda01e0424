#pragma once

#include <QString>

// The text with the value of every secret hidden: "name=value" pairs of URLs,
// form bodies and command lines ("--name=value", "--name value"), the content of
// "<name>...</name>" elements and JSON members, where name is "username",
// "pass", "passwd", "secret", "key" or holds "password", "token" or "serial"
// (any case), the value of "Authorization" headers, the secrets of command lines
// that name them otherwise ("-pSecret", "sshpass -p", "curl -u user:secret"),
// the password of "scheme://user:password@host", openvpn's "username Auth"
// line, and every remembered secret.
// Everything a log line, a report or a diagnostic shows passes here.
QString maskSecrets(const QString& text);

// Whether a parameter, element or option of that name carries a secret: the
// names maskSecrets() hides the values of.
bool isSecretName(const QString& name);

// What stands in a masked secret's place.
extern const QString SecretMask;

// A secret the program holds (a password), hidden from then on by maskSecrets()
// wherever it appears; one shorter than MinRememberedSecret only where it stands
// as a word of its own: hiding every "ab" would wreck the text around them.
// Any thread.
constexpr int MinRememberedSecret = 4;
void rememberSecret(const QString& value);
void forgetRememberedSecrets();
