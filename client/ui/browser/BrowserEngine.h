#pragma once

#include <QtPlugin>

class NativeBrowser;
class NativeBrowserImpl;

// What a module holding a web engine offers the program that loads it.
class BrowserEngine
{
public:
    virtual ~BrowserEngine() = default;
    // The engine's implementation for owner, made as NativeBrowserImpl's factory makes it.
    virtual NativeBrowserImpl* create(NativeBrowser* owner) = 0;
};

#define BrowserEngine_iid "net.ozmira.BrowserEngine/1"
Q_DECLARE_INTERFACE(BrowserEngine, BrowserEngine_iid)
