#include "client/ui/help/MainHelpTab.h"

#include <QDialog>
#include <QLayout>
#include <QStackedWidget>

MainHelpTab hMainHelp;

namespace {

// A dialog once docked stays a child of the tab until it is made a window
// again; without that it would show inside a closed Help window.
void undock(QWidget* dialog)
{
    if (dialog->isWindow())
        return;
    dialog->hide();
    dialog->setParent(nullptr, dialog->windowFlags() | Qt::Dialog);
}

} // namespace

void MainHelpTab::dock(QWidget* dialog)
{
    if (!tabHost || !tabHost->layout()) {
        undock(dialog);
        return;
    }
    // The tab shows one dialog at a time; those docked before go back to
    // being hidden windows of their own instead of lying under this one.
    for (QDialog* earlier : tabHost->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
        if (earlier != dialog)
            undock(earlier);
    tabHost->layout()->addWidget(dialog);
    if (tabStack)
        tabStack->setCurrentIndex(1);
}

void MainHelpTab::restoreTab()
{
    if (!topStack)
        return;
    topStack->setCurrentIndex(1);
    if (tabStack)
        tabStack->setCurrentIndex(0);
    topStack->show();
    topStack = nullptr;
}
