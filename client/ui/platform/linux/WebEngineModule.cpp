/*
 * Creates the WebEngine-based browser implementation for the given NativeBrowser owner.
 */
#include "client/ui/platform/linux/WebEngineModule.h"

#include "client/ui/NativeBrowser.h"
#include "client/ui/platform/linux/WebEngineBrowserImpl.h"

NativeBrowserImpl* WebEngineModule::create(NativeBrowser* owner)
{
    return new WebEngineBrowserImpl(owner);
}
