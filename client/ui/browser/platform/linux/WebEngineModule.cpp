/*
 * Hands the program a new WebEngineBrowserImpl for each NativeBrowser it creates.
 */
#include "client/ui/browser/platform/linux/WebEngineModule.h"

#include "client/ui/browser/NativeBrowser.h"
#include "client/ui/browser/platform/linux/WebEngineBrowserImpl.h"

NativeBrowserImpl* WebEngineModule::create(NativeBrowser* owner)
{
    return new WebEngineBrowserImpl(owner);
}
