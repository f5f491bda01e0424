#include "backend/vpn/ResolvConfWatch.h"

#include "backend/vpn/ResolverMark.h"
#include "backend/vpn/SessionFolder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSaveFile>

namespace {

constexpr qint64 MaxBytes = 64 * 1024;
// The tunnel's resolver goes back at a writer's first change; a look this long after
// its last one takes what it wrote in the end.
constexpr int SettleMs = 50;
// A writer that rewrites the file again and again is told of this often, not each time.
constexpr qint64 ReportEveryMs = 60000;

bool read(const QString& path, QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.read(MaxBytes);
    return true;
}

// The up script keeps the file it replaced, or notes that there was none; the down
// script takes either away before it writes the file back: from then on the file
// is its to write.
bool originalKept()
{
    return QFileInfo::exists(SessionFolder::savedResolvConf()) || QFileInfo::exists(SessionFolder::absentResolvConf());
}

// What the network wrote comes back after the tunnel, in place of what was there before.
void keepAsOriginal(const QByteArray& content)
{
    QSaveFile keep(SessionFolder::savedResolvConf());
    if (!keep.open(QIODevice::WriteOnly) || keep.write(content) != content.size() || !keep.commit()) {
        qWarning().noquote() << "ResolvConfWatch: cannot keep the network's new resolver:" << keep.errorString();
        return;
    }
    QFile::remove(SessionFolder::absentResolvConf());
}

} // namespace

ResolvConfWatch::ResolvConfWatch(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(path)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &ResolvConfWatch::putBack);
}

void ResolvConfWatch::start()
{
    if (m_watcher || !originalKept() || !read(m_path, m_tunnelResolver))
        return;
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &ResolvConfWatch::onChanged);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &ResolvConfWatch::onChanged);
    watch();
    qDebug().noquote() << "ResolvConfWatch: watching" << m_watcher->files().join(QLatin1Char(' '));
}

void ResolvConfWatch::stop()
{
    m_settle.stop();
    delete m_watcher;
    m_watcher = nullptr;
    m_lastReport.invalidate();
    m_unreported = 0;
}

// The file, the one it links to, and their folders: a file put in place of one
// watched is news only to its folder, and a watch follows a file, not its name, so
// the files are watched afresh each time.
void ResolvConfWatch::watch()
{
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    QStringList paths{m_path, QFileInfo(m_path).absolutePath()};
    const QString target = QFileInfo(m_path).canonicalFilePath();
    if (!target.isEmpty() && target != m_path)
        paths << target << QFileInfo(target).absolutePath();
    for (const QString& path : qAsConst(paths)) {
        if (QFileInfo::exists(path) && !m_watcher->files().contains(path) && !m_watcher->directories().contains(path))
            m_watcher->addPath(path);
    }
}

// Each moment the network's resolver stands in the file, lookups go to it in clear:
// the tunnel's goes back at once.
void ResolvConfWatch::onChanged()
{
    if (!m_watcher)
        return;
    m_settle.start();
    putBack();
}

void ResolvConfWatch::putBack()
{
    if (!m_watcher || !originalKept())
        return;
    watch();
    QByteArray current;
    const bool exists = read(m_path, current);
    // Empty amid a writer's changes, it is truncated and not written yet: its content
    // comes with the next change, or the last look.
    if (exists && (current == m_tunnelResolver || (current.isEmpty() && m_settle.isActive())))
        return;
    // A tunnel's file (one a lost session left) is never the network's.
    if (exists && !ResolverMark::isTunnels(current))
        keepAsOriginal(current);
    // Written in place, through a link.
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(m_tunnelResolver) != m_tunnelResolver.size() || !file.flush()) {
        qCritical().noquote() << "ERROR ResolvConfWatch: cannot put the tunnel's resolver back:" << file.errorString();
        return;
    }
    watch();
    report();
}

void ResolvConfWatch::report()
{
    ++m_unreported;
    if (m_lastReport.isValid() && !m_lastReport.hasExpired(ReportEveryMs))
        return;
    const QString times = m_unreported > 1 ? QStringLiteral(" (%1 times)").arg(m_unreported) : QString();
    qWarning().noquote() << "ResolvConfWatch: resolv.conf was rewritten under the tunnel, its resolver is back" + times;
    m_unreported = 0;
    m_lastReport.start();
}
