#include "client/app/BrowserEngineLoader.h"

#include "client/ui/browser/BrowserEngine.h"

#include <QCoreApplication>
#include <QOpenGLContext>

QT_BEGIN_NAMESPACE
// Qt's own; the web engine reads it.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

void dropGlobalShareContext()
{
    delete QOpenGLContext::globalShareContext();
    qt_gl_set_global_share_context(nullptr);
}

// The engine looks for the GL context the application shares with it as its
// libraries load, and warns of being loaded late when there is none. The client
// runs without GL (main.cpp), so the engine composites in software and never
// uses the context: one that is never made answers it.
void offerShareContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    qt_gl_set_global_share_context(new QOpenGLContext);
    qAddPostRoutine(dropGlobalShareContext);
}

} // namespace

BrowserEngineLoader::BrowserEngineLoader(const QString& modulePath)
    : m_modulePath(modulePath)
    , m_loader(modulePath)
{}

BrowserEngine* BrowserEngineLoader::engine()
{
    if (!m_loader.isLoaded())
        offerShareContext();
    auto* const engine = qobject_cast<BrowserEngine*>(m_loader.instance());
    if (!engine)
        qCritical().noquote() << "Browser: no web engine in" << m_modulePath << "-" << m_loader.errorString();
    return engine;
}

NativeBrowserImpl* BrowserEngineLoader::create(NativeBrowser* owner)
{
    BrowserEngine* const loaded = engine();
    return loaded ? loaded->create(owner) : nullptr;
}
