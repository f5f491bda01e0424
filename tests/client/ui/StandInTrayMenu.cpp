/*
 * A tray menu for tests whose icon placement is whatever the test passed in, with the client's
 * actions added on request.
 */
#include "tests/client/ui/StandInTrayMenu.h"

#include <QCoreApplication>

StandInTrayMenu::StandInTrayMenu(const QRect& iconGeometry)
    : m_iconGeometry(iconGeometry)
{
    setTrayIcon(&m_icon);
}

StandInTrayMenu* StandInTrayMenu::withoutIcon()
{
    auto* menu = new StandInTrayMenu(QRect());
    menu->setTrayIcon(nullptr);
    return menu;
}

void StandInTrayMenu::addClientActions()
{
    // Activate is translated in the TrayIcon context and every other text in the menu's; each
    // action is named by its untranslated text.
    for (const char* text : {"Activate", "Status", "Usage", "Settings", "Account", "Help", "About"})
        addAction(QCoreApplication::translate(qstrcmp(text, "Activate") ? "QOZMHamburgerMenu" : "TrayIcon", text))
            ->setObjectName(QString::fromLatin1(text));
    addSeparator();
    addAction(QCoreApplication::translate("QOZMHamburgerMenu", "Quit"))->setObjectName("Quit");
}
