/*
 * Exported C entry point: an invalid command line is logged and gives -1; otherwise the utility
 * app's event loop gives the exit code.
 */
#include "client/app/yeb_util_main.h"

#include "client/app/QYEButilApp.h"
#include "client/app/UtilLogLine.h"

extern "C" __attribute__((visibility("default"))) int yeb_util_main(int argc, char** argv)
{
    if (!QYEButilApp::isValidCommandLine(argc, argv)) {
        UtilLogLine() << "Invalid command line.";
        return -1;
    }
    QYEButilApp app(argc, argv);
    return app.exec();
}
