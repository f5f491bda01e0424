/*
 * Builds one service row and tracks two marks beside the base state: changed, for any switch since
 * the last reset, and changed-for-session, set only by the session button. showState puts a state
 * on the radio pair and enables the session button only while on. Every reset restores the base
 * state and clears both marks, including the one run on each non-spontaneous show.
 */
#include "client/ui/settings/ServiceWidget.h"

#include <QShowEvent>

const QString ServiceWidget::SuspendableId = QStringLiteral("100000");

ServiceWidget::ServiceWidget(const QString& id, const QString& name, const QString& description, bool state)
    : m_id(id)
    , m_style(ServiceWidgetStyle::shared())
{
    m_ui.setupUi(this);
    m_ui.rbOn->setStyle(m_style.data());
    m_ui.rbOff->setStyle(m_style.data());
    // Only the row whose id equals SuspendableId shows the session button.
    m_ui.offForSession->setVisible(id == SuspendableId);
    // Only rbOn is watched: picking either button of the exclusive pair toggles rbOn, so one
    // signal reports both states.
    connect(m_ui.rbOn, &QRadioButton::toggled, this, &ServiceWidget::onStateChanged);
    connect(m_ui.offForSession, &QPushButton::pressed, this, &ServiceWidget::onOffForSession);
    setName(name);
    setDescription(description);
    // reset clears m_changed after showState, so a toggled signal fired while setting the initial
    // state does not leave the row marked changed.
    reset(state);
}

void ServiceWidget::setName(const QString& name)
{
    m_ui.lbName->setText(name);
    m_ui.helpIcon->setHelpCaption(name);
}

void ServiceWidget::setDescription(const QString& description)
{
    m_ui.helpIcon->setHelpText(description);
}

bool ServiceWidget::state() const
{
    return m_ui.rbOn->isChecked();
}

void ServiceWidget::setState(bool on)
{
    showState(on);
    m_changed = true;
}

void ServiceWidget::reset(bool state)
{
    m_initialState = state;
    reset();
}

void ServiceWidget::reset()
{
    showState(m_initialState);
    m_changed = false;
    m_changedForSession = false;
}

void ServiceWidget::showState(bool on)
{
    (on ? m_ui.rbOn : m_ui.rbOff)->setChecked(true);
    // Suspending for the session only applies while the service is on.
    m_ui.offForSession->setEnabled(on);
}

void ServiceWidget::onStateChanged(bool state)
{
    m_changed = true;
    emit stateChanged(state);
}

void ServiceWidget::onOffForSession()
{
    m_changedForSession = true;
    m_ui.rbOff->setChecked(true);
    m_ui.offForSession->setEnabled(false);
    m_changed = true;
    emit stateChanged(false);
}

void ServiceWidget::showEvent(QShowEvent* event)
{
    // Shows the application asks for, such as reopening the dialog, drop unsaved switches; shows
    // coming from the window system keep them.
    if (!event->spontaneous())
        reset();
    QWidget::showEvent(event);
}
