/*
 * Hosts the help tab under test by wiring a stack into the global hMainHelp; the stack holds a
 * placeholder page and an empty host page, and the destructor resets hMainHelp to a fresh
 * MainHelpTab.
 */
#include "tests/client/ui/HelpTestTab.h"

#include "client/ui/help/MainHelpTab.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

HelpTestTab::HelpTestTab(const QSize& size)
    : tabStack(new QStackedWidget(this))
    , host(new QWidget(tabStack))
{
    tabStack->addWidget(new QLabel("Connectivity Test", tabStack));
    new QVBoxLayout(host);
    tabStack->addWidget(host);
    (new QVBoxLayout(this))->addWidget(tabStack);
    hMainHelp.tabStack = tabStack;
    hMainHelp.tabHost = host;
    resize(size);
    show();
}

HelpTestTab::~HelpTestTab()
{
    hMainHelp = MainHelpTab();
}
