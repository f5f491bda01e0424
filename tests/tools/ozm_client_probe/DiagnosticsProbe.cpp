/*
 * Drives a ConnectivityTest's connectivity test and support report with nobody at the screen. The
 * constructor hands the test the link's HTTP access and the account data. It then hooks this
 * probe's slots after the controller's own. run() turns the words ctest, click and type into
 * starts of the test, mouse clicks and typed keys on the dialogs' widgets. What the dialogs then
 * show is read back by object name and passed to the Printer as a kind and its values: the TEST
 * lines when a test completes, REPORTFORM when a report is generated, and REPORTPAGE on each page
 * change of the report form.
 */
#include "tests/tools/ozm_client_probe/DiagnosticsProbe.h"

#include "client/diagnostics/ConnectivityTest.h"
#include "client/diagnostics/ConnectivityTestReportDlg.h"
#include "client/diagnostics/SendReport.h"
#include "client/diagnostics/TechSupportSender.h"
#include "shared/VpnServerList.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>

DiagnosticsProbe::DiagnosticsProbe(QSharedPointer<HttpAccess> access, QSharedPointer<ClientAuthData> auth,
                                   QSharedPointer<VpnServerList> servers, Printer print, QObject* parent)
    : QObject(parent)
    , m_servers(std::move(servers))
    , m_print(std::move(print))
    , m_test(std::make_unique<ConnectivityTest>())
{
    m_test->init(std::move(access), std::move(auth));
    // After the controller's own connections: the dialogs have taken the news.
    TechSupportSender* const sender = m_test->supportSender();
    connect(sender, &TechSupportSender::connectivityTestCompleted, this, &DiagnosticsProbe::printResults);
    SendReport* const form = m_test->sendReportDialog();
    connect(sender, &TechSupportSender::reportGenerated, this, [this, form] {
        // REPORTFORM carries one value: the text in the form's leSubject field at the moment the
        // report is generated.
        m_print(QStringLiteral("REPORTFORM"), {form->findChild<QLineEdit*>(QStringLiteral("leSubject"))->text()});
    });
    connect(form->findChild<QStackedWidget*>(QStringLiteral("stackedWidget")), &QStackedWidget::currentChanged, this,
            &DiagnosticsProbe::printPage);
}

DiagnosticsProbe::~DiagnosticsProbe() = default;

bool DiagnosticsProbe::run(const QStringList& words)
{
    const QString& name = words.first();
    // With one word, ctest tests against all servers. With a host, the server findByHost() gives
    // for it is passed to start(). With more than two words, ctest falls through and finally
    // answers false.
    if (name == QLatin1String("ctest") && words.size() <= 2) {
        // The server list is copied in again on each ctest, so servers the shared VpnServerList
        // gained after construction take part.
        m_test->setServers(m_servers->allServers());
        if (words.size() == 2)
            m_test->start(m_servers->findByHost(words.at(1)));
        else
            m_test->start();
        return true;
    }
    const bool clicking = name == QLatin1String("click") && words.size() == 2;
    const bool typing = name == QLatin1String("type") && words.size() == 3;
    if (!clicking && !typing)
        return false;
    // Once a command's shape is right it answers true. A name with no shown widget of the right
    // kind only prints an ERROR line, so the caller does not try these words as another command.
    if (clicking ? !click(words.at(1)) : !type(words.at(1), words.at(2)))
        m_print(QStringLiteral("ERROR"), {QStringLiteral("nothing of that kind shown:"), words.at(1)});
    return true;
}

void DiagnosticsProbe::printResults()
{
    const ConnectivityTestReportDlg* const dialog = m_test->resultDialog();
    const auto text = [dialog](const char* name) { return dialog->findChild<QLabel*>(QLatin1String(name))->text(); };
    QStringList rows;
    // Five labels in fixed order, one value each, so TESTROWS has five values.
    for (const char* row : {"getTestLabel", "dnsTestLabel", "ping8888TestLabel", "dns8888TestLabel", "licenseSrvLabel"})
        rows << text(row);
    m_print(QStringLiteral("TESTROWS"), rows);
    m_print(QStringLiteral("TESTADVICE"), {text("suggestionLabel")});
    // An empty value while serverFrame is hidden keeps TESTSERVER at exactly one value.
    m_print(QStringLiteral("TESTSERVER"),
            {dialog->findChild<QWidget*>(QStringLiteral("serverFrame"))->isVisible() ? text("serverNameLabel")
                                                                                     : QString()});
    const bool wifiShown = dialog->findChild<QWidget*>(QStringLiteral("wifiAdapterFrame"))->isVisible();
    const QWidget* const button = dialog->findChild<QWidget*>(QStringLiteral("wifiEnablingButton"));
    // The button's state is used only while the wifi frame is shown. With the frame hidden the
    // line reads "- hidden", whatever the button itself shows.
    const QString buttonState = !button->isVisible() ? QStringLiteral("hidden")
        : button->isEnabled()                        ? QStringLiteral("enabled")
                                                     : QStringLiteral("disabled");
    m_print(QStringLiteral("TESTWIFI"),
            {wifiShown ? text("wifiAdapterStatus") : QStringLiteral("-"),
             wifiShown ? buttonState : QStringLiteral("hidden")});
}

void DiagnosticsProbe::printPage(int page)
{
    const SendReport* const form = m_test->sendReportDialog();
    // The page index comes from QStackedWidget::currentChanged, paired with the send-error label's
    // text at that moment.
    m_print(QStringLiteral("REPORTPAGE"),
            {QString::number(page), form->findChild<QLabel*>(QStringLiteral("lbSendError"))->text()});
}

QWidget* DiagnosticsProbe::shownWidget(const QString& name) const
{
    // The result dialog is searched first, so a name visible in both dialogs gives its widget. A
    // match that is hidden in one dialog is still looked for in the other.
    for (const QWidget* dialog :
         {static_cast<QWidget*>(m_test->resultDialog()), static_cast<QWidget*>(m_test->sendReportDialog())}) {
        QWidget* const widget = dialog->findChild<QWidget*>(name);
        if (widget && widget->isVisible())
            return widget;
    }
    return nullptr;
}

bool DiagnosticsProbe::click(const QString& name)
{
    auto* const button = qobject_cast<QAbstractButton*>(shownWidget(name));
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool DiagnosticsProbe::type(const QString& name, const QString& text)
{
    QWidget* const field = shownWidget(name);
    // Only line edits and plain text edits take text. Any other widget, or none shown, answers
    // false.
    if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QPlainTextEdit*>(field))
        return false;
    field->setFocus();
    // Ctrl+A and Delete empty the field first, so typing replaces its text instead of adding to
    // it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    return true;
}
