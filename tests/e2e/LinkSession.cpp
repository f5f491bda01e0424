/*
 * Runs the desktop side of a link session as a child link client. Requests go to its standard
 * input as "@nowait" script lines. onOutput splits what it prints into whole lines and keeps a
 * transcript, the handshake words, events and replies, each stamped on this session's clock. The
 * waiting methods go through Poll::until, whose event loop lets onOutput run while they wait.
 * Events are taken through a moving cursor, so each is looked at once; a reply is removed from its
 * list when it is taken. open or openAsUser starts the process and waits for the handshake.
 */
#include "tests/e2e/LinkSession.h"

#include "tests/e2e/Poll.h"
#include "tests/e2e/TestBed.h"

#include "shared/wire/LinkProtocol.h"
#include "tests/tools/ozm_link_client/LinkScriptSyntax.h"

LinkSession::LinkSession(const TestBed& bed, QObject* parent)
    : QObject(parent)
    , m_bed(bed)
{
    // Merged channels put the client's error output in the same stream, so it reaches the
    // transcript too; onOutput sorts only lines whose second word is a known kind.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &LinkSession::onOutput);
    // Every receivedMs and elapsedMs counts from here, the session's construction.
    m_clock.start();
}

LinkSession::~LinkSession()
{
    // A client that never started or has already ended needs no shutdown.
    if (m_process.state() == QProcess::NotRunning)
        return;
    close();
    m_process.closeWriteChannel();
    // The client is asked to close and its input is ended, then it gets five seconds before it is
    // killed.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QStringList LinkSession::arguments(const QString& appDir, const QString& dataDir, int timeoutMs)
{
    return {QStringLiteral("--app-dir"),  appDir,
            QStringLiteral("--data-dir"), dataDir,
            QStringLiteral("--timeout"),  QString::number(timeoutMs),
            QStringLiteral("--stay")};
}

bool LinkSession::open(int timeoutMs)
{
    m_bed.start(m_process, QStringLiteral(OZM_LINK_CLIENT), arguments(m_bed.appDir(), m_bed.dataDir(), timeoutMs));
    return handshakeDone(timeoutMs);
}

bool LinkSession::openAsUser(const QString& home, int uid, int timeoutMs)
{
    // This user's data folder is .local/share/Ozmira under the given home, not the bed's data
    // folder.
    m_bed.startAsUser(m_process, home, QStringLiteral(OZM_LINK_CLIENT),
                      arguments(m_bed.appDir(), home + QStringLiteral("/.local/share/Ozmira"), timeoutMs), uid);
    return handshakeDone(timeoutMs);
}

bool LinkSession::handshakeDone(int timeoutMs)
{
    // Waits until a handshake line arrives or the client exits. The result is false on timeout, on
    // an exit without a handshake, or when the words are not the protocol number followed by the
    // accepted word.
    return Poll::until([this] { return !m_handshake.isEmpty() || m_process.state() == QProcess::NotRunning; },
                       timeoutMs)
        && m_handshake == QStringList{QString::number(LinkProtocol::HandshakeNumber), LinkProtocol::HandshakeAccepted};
}

void LinkSession::request(const QString& name, const QStringList& arguments)
{
    QStringList words{name};
    // The request name goes as it is; only its arguments are quoted.
    for (const QString& argument : arguments)
        words << LinkScriptSyntax::quote(argument);
    // A plain request line would hold the script until its reply; the test does its own waiting.
    m_process.write((QStringLiteral("@nowait ") + words.join(QLatin1Char(' ')) + QLatin1Char('\n')).toUtf8());
}

void LinkSession::close()
{
    m_process.write("@close\n");
}

std::optional<LinkSession::Event> LinkSession::nextEvent(const QString& name, const QStringList& values, int timeoutMs)
{
    // values is a prefix: {"a"} matches an event with values {"a", "b"}, and empty values match
    // any event of that name.
    return takeEvent(
        [&](const Event& event) { return event.name == name && event.values.mid(0, values.size()) == values; },
        timeoutMs);
}

std::optional<LinkSession::Event> LinkSession::nextEventOf(const QStringList& names, int timeoutMs)
{
    return takeEvent([&](const Event& event) { return names.contains(event.name); }, timeoutMs);
}

std::optional<qint64> LinkSession::waitForReply(const QString& name, int timeoutMs)
{
    std::optional<qint64> received;
    Poll::until(
        [&] {
            // Replies are appended as they arrive, so the first match is the oldest; the others
            // stay.
            const auto reply =
                std::find_if(m_replies.begin(), m_replies.end(), [&](const Reply& r) { return r.name == name; });
            if (reply == m_replies.end())
                return false;
            received = reply->receivedMs;
            m_replies.erase(reply);
            return true;
        },
        timeoutMs);
    // Empty when the time ran out.
    return received;
}

std::optional<LinkSession::Event> LinkSession::takeEvent(const std::function<bool(const Event&)>& matches,
                                                         int timeoutMs)
{
    std::optional<Event> found;
    Poll::until(
        [&] {
            // The increment runs once more after a match, so the cursor ends just past the found
            // event. Events scanned without a match are passed over for good, even when the wait
            // then times out.
            for (; m_nextEvent < m_events.size() && !found; ++m_nextEvent) {
                if (matches(m_events.at(m_nextEvent)))
                    found = m_events.at(m_nextEvent);
            }
            return found.has_value();
        },
        timeoutMs);
    return found;
}

// Lines read "TIME KIND WORDS...", where event and reply values are quoted words.
void LinkSession::onOutput()
{
    // Output can stop mid-line; the unfinished tail waits in m_partial for its newline.
    m_partial += m_process.readAllStandardOutput();
    for (int end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n')) {
        const QString line = QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
        m_transcript << line;
        // The first word is the time, which is not used here; the second says what the line is.
        const QString kind = line.section(QLatin1Char(' '), 1, 1);
        if (kind == QLatin1String("HANDSHAKE")) {
            // Handshake words are split on plain spaces, without unquoting.
            m_handshake = line.section(QLatin1Char(' '), 2).split(QLatin1Char(' '));
        } else if (kind == QLatin1String("EVENT") || kind == QLatin1String("REPLY")) {
            const QStringList words =
                LinkScriptSyntax::split(line.section(QLatin1Char(' '), 2)).value_or(QStringList());
            if (words.isEmpty())
                continue;
            // For an event the first word is its name and the rest are its values; for a reply the
            // second word is kept as the name, and value(1) gives an empty string for a one-word
            // reply.
            if (kind == QLatin1String("EVENT"))
                m_events << Event{words.first(), words.mid(1), m_clock.elapsed()};
            else
                m_replies << Reply{words.value(1), m_clock.elapsed()};
        }
    }
}
