#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class NativeBrowser;
class QUrl;

// The web engine behind NativeBrowser. An implementation reports the main
// frame's start, progress and end through the notifications below and asks
// navigationVerdict() about every navigation before it happens.
class NativeBrowserImpl : public QObject
{
    Q_OBJECT
public:
    enum class Verdict { Use, External, Refuse };

    // Null when the engine cannot be had.
    using Factory = std::function<NativeBrowserImpl*(NativeBrowser* owner)>;
    // The engine the process runs with; installed once before the first browser.
    static void setFactory(Factory factory);
    static NativeBrowserImpl* createNewInstance(NativeBrowser* owner);

    virtual void load(const QString& url) = 0;
    virtual QString url() const = 0;
    virtual void stop() = 0;
    virtual void resize(const QSize& size) = 0;
    virtual QSize sizeHint() const = 0;
    virtual void show() {}
    virtual void hide() {}
    virtual QPixmap currentPixmap() = 0;
    // Lets go of whatever the engine holds for showing pages, until the next load.
    virtual void release() {}

    void onProgress(int done, int total);
    void onLoadStart();
    void onLoadFinish(bool ok);
    void queuedNavigate(const QString& url);

    // What may happen to a main-frame navigation. The view stays on https pages
    // of the host it was told to load: a clicked link elsewhere, or an https
    // address a page navigates to by itself, goes to the system's browser;
    // anything else that is neither https nor the blank page is refused.
    Verdict navigationVerdict(const QUrl& url, bool linkClicked) const;
    // The host pages may stay on; the engine sets it when the program starts
    // a load.
    void setCurrentHost(const QUrl& url);

signals:
    // A load has made the engine's view. An engine may start with its first
    // view, and put in handlers of its own for the termination signals.
    void viewCreated();

public slots:
    void onExternalNavigate(const QString& external_url);

private:
    QPointer<NativeBrowser> m_owner;
    QString m_currentHost;
};
