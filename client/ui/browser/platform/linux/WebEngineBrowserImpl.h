#pragma once

#include "client/ui/browser/NativeBrowserImpl.h"

#include <QPointer>

class QWebEngineProfile;
class QWebEngineView;

// NativeBrowser drawn by Qt WebEngine: a view filling the owning widget, on an
// off-the-record profile of its own that grants pages nothing (no permissions,
// downloads, windows, clipboard, plugins or doubtful certificates). The engine
// and its helper processes cost a client that sits in the tray for days more
// than all the rest of it: view, page and profile are made by a load and go on
// release(), and the page's processes with them. The engine itself starts with
// the first profile and stays to the end with the zygotes it forks pages from:
// Qt WebEngine starts it once a process.
class WebEngineBrowserImpl : public NativeBrowserImpl
{
    Q_OBJECT
public:
    // Before the application object: the engine shares the GL contexts.
    static void prepareApplication();
    // Makes this the engine of every NativeBrowser from now on.
    static void install();

    explicit WebEngineBrowserImpl(QWidget* owner);
    ~WebEngineBrowserImpl() override;

    void load(const QString& url) override;
    QString url() const override;
    void stop() override;
    void resize(const QSize& size) override;
    QSize sizeHint() const override;
    void show() override;
    void hide() override;
    QPixmap currentPixmap() override;
    void release() override;

private:
    void createView();

    QPointer<QWidget> m_owner;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<QWebEngineView> m_view;
};
