/*
 * Readies a UI test: loads resources, installs fonts, then makes Qt warnings fail.
 */
#include "tests/client/ui/UiTestKit.h"

#include "client/ui/UiFonts.h"
#include "client/ui/UiResources.h"
#include "tests/support/QtWarningsFail.h"

void UiTestKit::prepare()
{
    initUiResources();
    UiFonts::install();
    QtWarningsFail::install();
}
