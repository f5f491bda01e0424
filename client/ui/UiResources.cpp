/*
 * Registers the compiled-in ozm_ui_images resources so their paths resolve.
 */
#include "client/ui/UiResources.h"

#include <QtGlobal>

void initUiResources()
{
    Q_INIT_RESOURCE(ozm_ui_images);
}
