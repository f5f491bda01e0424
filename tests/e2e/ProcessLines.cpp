/*
 * Collects the process's output as whole lines and waits for lines that match a pattern in full.
 */
#include "tests/e2e/ProcessLines.h"

#include "tests/e2e/Poll.h"

#include <QRegularExpression>

QString ProcessLines::next(const QString& pattern, int timeoutMs)
{
    // The pattern is anchored at both ends, so it must match the whole line.
    const QRegularExpression expression(QLatin1Char('^') + pattern + QLatin1Char('$'));
    QString found;
    Poll::until(
        [&] {
            readLines();
            for (; cursor < lines.size(); ++cursor) {
                if (expression.match(lines.at(cursor)).hasMatch()) {
                    // The cursor moves past the match, so next never searches the skipped earlier
                    // lines again.
                    found = lines.at(cursor++);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool ProcessLines::seen(int from, const QString& pattern, int timeoutMs)
{
    const QRegularExpression expression(QLatin1Char('^') + pattern + QLatin1Char('$'));
    return Poll::until(
        [&] {
            readLines();
            // seen searches from index from and leaves the cursor alone; indexOf gives -1 when no
            // line matches.
            return lines.indexOf(expression, from) >= from;
        },
        timeoutMs);
}

QString ProcessLines::transcript() const
{
    return lines.join(QLatin1Char('\n'));
}

void ProcessLines::readLines()
{
    // Only complete lines are read, and chopped(1) drops each line's newline.
    while (process.canReadLine())
        lines << QString::fromUtf8(process.readLine()).chopped(1);
}
