/*
 * Reads standard input in chunks whenever the notifier reports it readable, cuts UTF-8 lines at
 * each '\n' and keeps the unfinished remainder in m_partial. deliver emits lineRead for every
 * complete line, then ended once input is over.
 */
#include "tests/tools/ozm_link_client/StdinLines.h"

#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>
#include <utility>

StdinLines::StdinLines(QObject* parent)
    : QObject(parent)
    , m_notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &StdinLines::onReadable);
}

void StdinLines::onReadable()
{
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // An interrupted or not-yet-ready read is tried again on the next notification.
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // End of input (0) and any other read error both end the input. The notifier is switched off
    // so it stops firing, and an unterminated last line is still delivered.
    if (got <= 0) {
        m_notifier->setEnabled(false);
        if (!m_partial.isEmpty())
            m_lines << QString::fromUtf8(std::exchange(m_partial, {}));
        m_atEnd = true;
    } else {
        m_partial.append(chunk, int(got));
        for (int end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n')) {
            m_lines << QString::fromUtf8(m_partial.left(end));
            m_partial.remove(0, end + 1);
        }
    }
    deliver();
}

void StdinLines::deliver()
{
    // Guards against re-entry, so lines keep their order even if a receiving slot leads back into
    // delivery.
    if (m_delivering)
        return;
    m_delivering = true;
    while (!m_lines.isEmpty())
        emit lineRead(m_lines.takeFirst());
    m_delivering = false;
    if (m_atEnd) {
        m_atEnd = false;
        emit ended();
    }
}
