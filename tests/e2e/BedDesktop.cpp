/*
 * Drives an X desktop for end-to-end tests through external tools: trayer gives a tray panel,
 * xdotool finds windows, moves the pointer, clicks and types, and ImageMagick's import takes
 * screenshots. Windows are found by exact title and passed around as xdotool's window id strings,
 * and an empty string means none was found. Most checks poll with Poll::until, because the windows
 * under test appear and paint in their own time. Every xdotool run goes through xdotool(), which
 * retries runs ended by an X error. The pixel helpers count exact colours in a picture, ignoring
 * alpha.
 */
#include "tests/e2e/BedDesktop.h"

#include "tests/e2e/Poll.h"
#include "tests/support/WindowShot.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>

namespace {
// ToolTimeoutMs bounds each single xdotool or import run and the polls for windows; ToolAttempts
// is how many xdotool runs an X error may use up.
constexpr int ToolTimeoutMs = 20000;
constexpr int ToolAttempts = 10;
constexpr int MenuWaitMs = 10000;
constexpr int MenuClicks = 3;
// A window is one colour until its first paint reaches the screen, which a
// loaded machine's client may be slow to send.
constexpr int PaintWaitMs = 20000;
// Wider than an icon: an empty tray is a few pixels wide.
constexpr int IconWidth = 16;
// Taller than the icon's two-line tooltip, which is a new window of the client's too.
constexpr int MenuMinHeight = 100;
} // namespace

BedDesktop::BedDesktop()
{
    // Standard output is thrown away and errors are forwarded; waitForStarted only shows the
    // process launched, and isRunning waits for its panel window.
    m_tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_tray.setStandardOutputFile(QProcess::nullDevice());
    m_tray.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                  QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                  QStringLiteral("32"), QStringLiteral("--transparent"), QStringLiteral("false")});
    m_tray.waitForStarted();
}

BedDesktop::~BedDesktop()
{
    // Asks trayer to quit, kills it after 5 seconds, then waits so the process is reaped.
    m_tray.terminate();
    if (!m_tray.waitForFinished(5000))
        m_tray.kill();
    m_tray.waitForFinished();
}

bool BedDesktop::isRunning() const
{
    // Needs both the process running and its panel window with a valid geometry within 20 seconds.
    return m_tray.state() == QProcess::Running && Poll::until([] { return trayGeometry().isValid(); }, ToolTimeoutMs);
}

bool BedDesktop::trayIconShown(int timeoutMs)
{
    // The panel's width reaching 16 is taken as an icon having entered the tray.
    return Poll::until([] { return trayGeometry().width() >= IconWidth; }, timeoutMs);
}

bool BedDesktop::openTrayMenu()
{
    QStringList before;
    QRect tray;
    // `before` is the window list from before any click, so the menu can be found as a new window;
    // `tray` is filled inside the poll.
    if (!Poll::until([&] { return visibleWindows(&before) && (tray = trayGeometry()).width() >= IconWidth; },
                     ToolTimeoutMs))
        return false;
    // A new window at least 100 pixels tall counts as the menu, so the smaller tooltip window is
    // passed over.
    const auto menuShown = [&] {
        QStringList now;
        if (!visibleWindows(&now))
            return false;
        for (const QString& window : now)
            if (!before.contains(window) && windowGeometry(window).height() >= MenuMinHeight)
                return true;
        return false;
    };
    // A click that a loaded machine's tray host let pass opens nothing, and the
    // pointer resting on the icon brings its tooltip instead; a person clicks
    // again, once no menu has come after all (a second click would close it).
    for (int click = 0; click < MenuClicks; ++click) {
        // Checking before each later click keeps a menu that came just after the last wait from
        // being closed again; three clicks with 10 seconds each give at most 30 seconds.
        if (click > 0 && menuShown())
            return true;
        // Clicks the middle of the whole panel, which holds the one icon.
        const QPoint icon = tray.center();
        if (!xdotool({QStringLiteral("mousemove"), QString::number(icon.x()), QString::number(icon.y()),
                      QStringLiteral("click"), QStringLiteral("1")}))
            return false;
        if (Poll::until(menuShown, MenuWaitMs))
            return true;
    }
    return false;
}

bool BedDesktop::windowShown(const QString& title, int timeoutMs)
{
    return Poll::until([&] { return !windowOf(title).isEmpty(); }, timeoutMs);
}

bool BedDesktop::typeInto(const QString& title, const QString& text, const QStringList& keys)
{
    const QString window = windowOf(title);
    if (window.isEmpty())
        return false;
    // No window manager gives the focus: the window takes it itself.
    if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}))
        return false;
    // Types with 30 ms between keys, and only when there is text; the keys are pressed after it.
    if (!text.isEmpty() && !xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}))
        return false;
    return keys.isEmpty() || press(keys);
}

bool BedDesktop::clickInto(const QString& title, const QPoint& point)
{
    const QString window = windowOf(title);
    // With --window the coordinates are relative to that window.
    return !window.isEmpty() && xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window})
        && xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(point.x()),
                    QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
}

bool BedDesktop::press(const QStringList& keys)
{
    return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} + keys);
}

QImage BedDesktop::shot(const QString& title, const QString& name)
{
    // An empty title grabs the root window, that is the whole screen.
    const QString window = title.isEmpty() ? QStringLiteral("root") : windowOf(title);
    if (window.isEmpty())
        return QImage();
    QDir().mkpath(QStringLiteral(OZM_SCREENSHOT_DIR));
    const QString path = QStringLiteral(OZM_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    QImage picture;
    // A null picture also ends the poll, so a failed grab returns at once; only a picture of a
    // single colour keeps polling until PaintWaitMs.
    const auto settled = [&] {
        picture = grab(window, path);
        return picture.isNull() || WindowShot::manyColours(picture, picture.rect());
    };
    if (!Poll::until(settled, PaintWaitMs)) {
        qWarning().noquote() << name + QStringLiteral(".png: the window stays one colour");
        return QImage();
    }
    return picture;
}

QImage BedDesktop::grab(const QString& window, const QString& path)
{
    QProcess import;
    import.setProcessChannelMode(QProcess::ForwardedChannels);
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), window, path});
    // A timeout or a non-zero exit gives a null image.
    if (!import.waitForFinished(ToolTimeoutMs) || import.exitCode() != 0)
        return QImage();
    return QImage(path);
}

int BedDesktop::pixelsOf(const QImage& picture, QRgb colour)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (line[x] & RGB_MASK) == (colour & RGB_MASK);
    }
    return count;
}

int BedDesktop::textLinesOf(const QImage& picture, QRgb colour)
{
    // Less than the space between two rows of a dialog, more than the gap
    // inside one line of text.
    constexpr int LineGap = 4;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int lines = 0;
    // Starting at −5 makes the first row with the colour always count. With rows 10–16 and 22–28
    // coloured, 22 − 16 = 6 > 4 gives two lines; rows 10–16 and 19–25 differ by 3 and make one.
    int lastRow = -LineGap - 1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        bool holds = false;
        for (int x = 0; x < image.width() && !holds; ++x)
            holds = (line[x] & RGB_MASK) == (colour & RGB_MASK);
        if (!holds)
            continue;
        if (y - lastRow > LineGap)
            ++lines;
        lastRow = y;
    }
    return lines;
}

bool BedDesktop::xdotool(const QStringList& arguments, QString* output)
{
    // Only an X error leads to another run; a timeout, a crash or any other non-zero exit returns
    // false at once, as do ten X errors in a row.
    for (int attempt = 0; attempt < ToolAttempts; ++attempt) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(ToolTimeoutMs) || tool.exitStatus() != QProcess::NormalExit)
            return false;
        // A window that goes while xdotool walks the tree (a tooltip, a closing
        // menu) ends it with an X error: that says nothing of what it looked for.
        if (tool.exitCode() != 0 && tool.readAllStandardError().contains("X Error"))
            continue;
        if (tool.exitCode() != 0)
            return false;
        // The output is written only on success.
        if (output)
            *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
        return true;
    }
    return false;
}

QString BedDesktop::windowOf(const QString& title)
{
    QString found;
    // The anchored, escaped pattern matches the whole title literally; on failure `found` stays
    // empty, so an empty id comes back.
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')},
            &found);
    return found.split(QLatin1Char('\n')).value(0).trimmed();
}

bool BedDesktop::visibleWindows(QStringList* windows)
{
    QString found;
    if (!xdotool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".*")},
            &found))
        return false;
    *windows = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return true;
}

// trayer's own window, named "panel".
QRect BedDesktop::trayGeometry()
{
    const QString panel = windowOf(QStringLiteral("panel"));
    return panel.isEmpty() ? QRect() : windowGeometry(panel);
}

QRect BedDesktop::windowGeometry(const QString& window)
{
    QString text;
    if (!xdotool({QStringLiteral("getwindowgeometry"), window}, &text))
        return QRect();
    const QRegularExpressionMatch position =
        QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(text);
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(text);
    if (!position.hasMatch() || !size.hasMatch())
        return QRect();
    return QRect(position.captured(1).toInt(), position.captured(2).toInt(), size.captured(1).toInt(),
                 size.captured(2).toInt());
}
