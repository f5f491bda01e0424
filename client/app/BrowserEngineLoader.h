#pragma once

#include <QPluginLoader>
#include <QString>

class BrowserEngine;
class NativeBrowser;
class NativeBrowserImpl;

// The browser's web engine lives in a module beside the program, loaded by the
// first page the client shows. A client that sits in the tray for days and
// never shows one maps none of the engine's libraries; the first page loads
// them, and they stay to the end.
class BrowserEngineLoader
{
public:
    explicit BrowserEngineLoader(const QString& modulePath);

    // The engine's implementation for owner; null, and logged, when the
    // module cannot be loaded.
    NativeBrowserImpl* create(NativeBrowser* owner);

private:
    BrowserEngine* engine();

    // The loader names only a file it has found; the log names the one looked for.
    const QString m_modulePath;
    QPluginLoader m_loader;
};
