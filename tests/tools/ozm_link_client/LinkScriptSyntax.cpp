/*
 * Splits a script line into words and quotes values back so that splitting them again gives the
 * same words. Words are separated by blanks or tabs, and a double quote may open or close anywhere
 * inside a word. Inside quotes only the backslash escapes \\, \" and \xHH (at most 0x7f) are read,
 * while outside quotes a backslash is an ordinary character. split fails on an unclosed quote or
 * an unknown escape, and quote writes only the escapes that split accepts.
 */
#include "tests/tools/ozm_link_client/LinkScriptSyntax.h"

#include <algorithm>

namespace {

bool isPlain(QChar c)
{
    // Any character above the blank other than the quote, the backslash and DEL counts as plain,
    // including every non-ASCII character.
    return c > QLatin1Char(' ') && c != QLatin1Char('"') && c != QLatin1Char('\\') && c != QChar(0x7f);
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Reads the escape that starts at line[i] (a backslash inside quotes) into word;
// returns how many characters it took, 0 when it is not a known escape.
int takeEscape(const QString& line, int i, QString& word)
{
    // A backslash at the very end gets a null QChar here, which matches no escape, so 0 is
    // returned.
    const QChar next = i + 1 < line.size() ? line.at(i + 1) : QChar();
    if (next == QLatin1Char('\\') || next == QLatin1Char('"')) {
        word += next;
        return 2;
    }
    if (next == QLatin1Char('x')) {
        const QString digits = line.mid(i + 2, 2);
        const uint code = digits.toUInt(nullptr, 16);
        // mid() gives fewer than two characters near the end of the line, and codes above 0x7f are
        // refused. For example, "\x09" adds a tab and takes 4 characters.
        if (digits.size() != 2 || !std::all_of(digits.begin(), digits.end(), isHexDigit) || code > 0x7f)
            return 0;
        word += QChar(code);
        return 4;
    }
    return 0;
}

} // namespace

std::optional<QStringList> LinkScriptSyntax::split(const QString& line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    // Each branch moves i on itself, because an escape uses 2 or 4 characters.
    for (int i = 0; i < line.size();) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
                ++i;
            } else if (c == QLatin1Char('\\')) {
                const int taken = takeEscape(line, i, word);
                if (taken == 0)
                    return std::nullopt;
                i += taken;
            } else {
                word += c;
                ++i;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // inWord, not word.isEmpty(), decides whether a word ends here, so `A "" b` keeps its
            // empty middle word.
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            ++i;
        } else {
            inWord = true;
            // A quote in the middle of a word opens quoting without ending the word, so a"b c"d
            // becomes the single word "ab cd".
            if (c == QLatin1Char('"'))
                quoted = true;
            else
                word += c;
            ++i;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words << word;
    return words;
}

QString LinkScriptSyntax::quote(const QString& word)
{
    // The empty word has to be quoted, or split would drop it.
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), isPlain))
        return word;
    QString quotedWord = QStringLiteral("\"");
    for (const QChar c : word) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quotedWord += QLatin1Char('\\') + QString(c);
        else if (c < QLatin1Char(' ') || c == QChar(0x7f))
            quotedWord += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            quotedWord += c;
    }
    return quotedWord + QLatin1Char('"');
}
