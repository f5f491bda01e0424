/*
 * Runs the help window's tabs and its connectivity-test flow. The window only sends signals; the
 * browser and the test act on them. Starting a test points the shared hMainHelp record at this
 * window's widgets, so dialogs from the test dock into the result page. display() and closeEvent()
 * clear that record again and return the stacks to their start pages. hMainHelp.state decides
 * whether a close cancels a running test or a report run. Each tab or page switch lets the window
 * shrink to the page now shown.
 */
#include "client/ui/help/MainHelp.h"

#include "client/api/brand/coBranding.h"
#include "client/ui/help/MainHelpTab.h"

#include <QCloseEvent>
#include <QDebug>

namespace {

// Indexes of the tab widget (TestTab), of the swButtons stack (the Buttons values) and of the
// connectTestWidget stack (the Test values).
const int TestTab = 2;
const int ButtonsClose = 0;
const int ButtonsTest = 1;
const int TestStartPage = 0;
const int TestDockPage = 1;

} // namespace

MainHelp::MainHelp(QWidget* parent)
    : OZDialog(parent)
{
    m_ui.setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    updateUi();
    // Recording the starting tab lets the first tab switch release that tab's size.
    m_lastTabIndex = m_ui.tabWidget->currentIndex();
}

void MainHelp::init(QSharedPointer<ClientAuthData>& authData)
{
    m_authData = authData;
}

void MainHelp::updateUi()
{
    setWindowTitle(OZDialog::windowTitle_ + tr(" - Help"));
}

void MainHelp::display()
{
    m_ui.tabWidget->setCurrentIndex(0);
    m_ui.swButtons->setCurrentIndex(ButtonsClose);
    m_ui.connectTestWidget->setCurrentIndex(TestStartPage);
    // With topStack cleared, going to the test tab shows the test buttons again.
    hMainHelp.topStack = nullptr;
    purgeMainHelpTabLayout();
    OZDialog::display();
    // adjustSize runs after the dialog is shown, so it works from the visible layout.
    adjustSize();
}

void MainHelp::displayAndRunConnectivityTest()
{
    // A nonzero state means a run or its follow-up is still active. The open window is brought
    // forward and nothing restarts.
    if (hMainHelp.state != 0) {
        raise();
        activateWindow();
        return;
    }
    display();
    // Switching to the test tab first shows swButtons, because display() cleared topStack.
    // on_testBtn_clicked then hides them again.
    m_ui.tabWidget->setCurrentIndex(TestTab);
    on_testBtn_clicked();
}

void MainHelp::purgeMainHelpTabLayout()
{
    // The docked dialogs belong to the connectivity test: only their places go.
    while (QLayoutItem* item = m_ui.resultPageLayout->takeAt(0))
        delete item;
}

void MainHelp::applyBrandInfo()
{
    const QImage logo = coBranding::inst()->logo->getImgData();
    // A null logo leaves the current pixmap in place.
    if (!logo.isNull())
        m_ui.lbLogoImage->setPixmap(QPixmap::fromImage(logo));
}

void MainHelp::on_helpButton_clicked()
{
    emit browse(OnlineHelp);
}

void MainHelp::on_faqButton_clicked()
{
    emit browse(OnlineFaq);
}

void MainHelp::on_btnPrivacyTipsOpen_clicked()
{
    emit browse(OnlinePrivacyTips);
}

void MainHelp::on_quickStartButton_clicked()
{
    emit quickStartActivated();
}

void MainHelp::on_testBtn_clicked()
{
    purgeMainHelpTabLayout();
    m_ui.connectTestWidget->setCurrentWidget(m_ui.resultPage);
    // The record is filled before the signal is emitted, so a dialog that docks during the emit
    // already finds its host.
    hMainHelp.tabStack = m_ui.connectTestWidget;
    hMainHelp.topStack = m_ui.swButtons;
    hMainHelp.tabHost = m_ui.resultPage;
    m_ui.swButtons->hide();
    emit connectivityTestActivated();
}

void MainHelp::on_cancelBtn_clicked()
{
    m_ui.swButtons->setCurrentIndex(ButtonsTest);
}

void MainHelp::fitToPage(QWidget* previous, QWidget* current)
{
    // An Ignored vertical policy stops the layout from reserving room for the hidden page. For
    // example, leaving a tall Support tab for a short Feedback tab lets adjustSize shrink the
    // window.
    if (previous && previous != current)
        previous->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    if (current)
        current->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    adjustSize();
}

void MainHelp::on_tabWidget_currentChanged(int index)
{
    fitToPage(m_ui.tabWidget->widget(m_lastTabIndex), m_ui.tabWidget->widget(index));
    m_lastTabIndex = index;
    if (index == TestTab) {
        m_ui.swButtons->setCurrentIndex(ButtonsTest);
        // While a test has the tab its docked dialog brings its own buttons.
        m_ui.swButtons->setVisible(hMainHelp.topStack == nullptr);
        return;
    }
    m_ui.swButtons->setCurrentIndex(ButtonsClose);
    m_ui.swButtons->show();
    if (index == 0)
        updateGeometry();
}

void MainHelp::on_connectTestWidget_currentChanged(int index)
{
    fitToPage(m_ui.connectTestWidget->widget(m_lastTestPageIndex), m_ui.connectTestWidget->widget(index));
    m_lastTestPageIndex = index;
}

void MainHelp::closeEvent(QCloseEvent* event)
{
    purgeMainHelpTabLayout();
    // The tab is reset only if a test had set up the dock. Both pointers are cleared together with
    // tabHost.
    if (hMainHelp.topStack && hMainHelp.tabStack) {
        m_ui.swButtons->setCurrentIndex(ButtonsTest);
        m_ui.connectTestWidget->setCurrentIndex(TestStartPage);
        m_ui.swButtons->show();
        hMainHelp.tabHost = nullptr;
        hMainHelp.topStack = nullptr;
        hMainHelp.tabStack = nullptr;
    }
    // State 2 cancels the report and state 1 cancels the test. States 3 and 4 are only reset to
    // idle, with no signal.
    if (hMainHelp.state == 2) {
        emit cancelGeneratingReport();
        qDebug("MainHelp: Generating Report canceled");
    } else if (hMainHelp.state == 1) {
        emit cancelConnectivityTest();
        qDebug("MainHelp: Connectivity Test canceled");
    }
    hMainHelp.state = 0;
    event->accept();
    qDebug("MainHelp screen is closed by [X] button");
}

void MainHelp::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_ui.retranslateUi(this);
        // Builds the title again from the base title and the translated suffix.
        updateUi();
    }
    OZDialog::changeEvent(event);
}
