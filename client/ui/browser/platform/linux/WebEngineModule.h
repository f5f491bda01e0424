#pragma once

#include "client/ui/browser/BrowserEngine.h"

#include <QObject>

// Qt WebEngine as a module the client loads the first time it shows a page.
// The module leaves the classes it shares with the program (NativeBrowserImpl,
// NativeBrowser) to the program, which exports them.
class WebEngineModule : public QObject, public BrowserEngine
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID BrowserEngine_iid)
    Q_INTERFACES(BrowserEngine)
public:
    NativeBrowserImpl* create(NativeBrowser* owner) override;
};
