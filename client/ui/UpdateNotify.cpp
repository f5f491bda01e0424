/*
 * Offers a newer client version. The constructor fills the generated form and sizes the
 * description. display() shows the dialog unless this version was hidden, and the one button
 * toggles between starting and stopping an update, emitting startUpdate or stopUpdate. Progress
 * comes back through updateProgress, updateError and updateFinished, and done() stores the hidden
 * version on a rejection with the box ticked. WA_DeleteOnClose makes every close, the one in
 * display() included, destroy the dialog.
 */
#include "client/ui/UpdateNotify.h"

#include "client/ui/BrandLogo.h"

#include "client/api/ClientConfig.h"

#include <algorithm>
#include <utility>

namespace {

// About eleven lines of the description; a longer one scrolls.
constexpr int DescriptionMaxHeight = 220;

} // namespace

UpdateNotify::UpdateNotify(const QString& description, QString url, int version)
    : OZDialog(nullptr)
    , m_version(version)
    , m_url(std::move(url))
{
    m_ui.setupUi(this);
    // Only the title and close hints together with CustomizeWindowHint leave the frame without
    // minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // Cancel goes through reject, so done() below sees Rejected and may store the version.
    connect(m_ui.btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    updateUi();
    m_ui.lbUpdateDescription->setText(description);
    fitDescription();
}

// The whole description shows, wrapped; one too long for the screen scrolls.
void UpdateNotify::fitDescription()
{
    QLabel* label = m_ui.lbUpdateDescription;
    // Polishing first applies the style sheet's font, which heightForWidth then measures.
    label->ensurePolished();
    const QMargins margins = m_ui.verticalLayout_3->contentsMargins();
    const int width = m_ui.infoPanel->maximumWidth() - margins.left() - margins.right();
    const int needed = label->heightForWidth(width);
    // For example, a text needing 300 px gets a 220 px area with the scroll bar on, and one
    // needing 150 px gets exactly 150 with none.
    const int shown = std::min(needed, DescriptionMaxHeight);
    m_ui.descriptionArea->setFixedHeight(shown);
    m_ui.descriptionArea->setVerticalScrollBarPolicy(needed > shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void UpdateNotify::updateUi()
{
    setWindowTitle(OZDialog::windowTitle_ + tr(" - Update"));
    // Applies the current state again so that the button text follows a language change.
    setUpdatingState(m_updating);
}

void UpdateNotify::setUpdatingState(bool on)
{
    m_updating = on;
    if (on) {
        m_ui.stackedWidget->setCurrentWidget(m_ui.pageProgress);
        m_ui.btnUpdate->setText(tr("Cancel update"));
        m_ui.pbUpdate->setValue(0);
    } else {
        m_ui.stackedWidget->setCurrentWidget(m_ui.page);
        m_ui.btnUpdate->setText(tr("Start update"));
    }
}

void UpdateNotify::on_btnUpdate_clicked()
{
    setUpdatingState(!m_updating);
    if (m_updating)
        emit startUpdate();
    else
        emit stopUpdate();
}

void UpdateNotify::updateProgress(const QString& status, int percent)
{
    m_ui.pbUpdate->setValue(percent);
    m_ui.lbUpdateStatus->setText(status);
}

// The progress page stays, so that the button starts a new attempt.
void UpdateNotify::updateError(const QString& message)
{
    m_ui.pbUpdate->setValue(100);
    m_ui.lbUpdateStatus->setText(message);
    // Cleared without switching pages: the next click sets updating again, resets the bar to 0 and
    // emits startUpdate.
    m_updating = false;
    m_ui.btnUpdate->setText(tr("Retry update"));
}

void UpdateNotify::updateFinished()
{
    m_ui.pbUpdate->setValue(100);
    m_ui.btnUpdate->setEnabled(false);
    close();
}

// A version the user chose to hide is not offered again: the dialog goes
// without having been seen.
void UpdateNotify::display()
{
    if (ClientConfig::instanceClient()->getLastHiddenVersion() != m_version)
        displayUnasked();
    else
        close();
}

void UpdateNotify::done(int result)
{
    // The title bar's close button also arrives here as Rejected through QDialog's close handling,
    // so a ticked box hides the version then too.
    if (result == QDialog::Rejected && m_ui.cbDontShowAgain->isChecked())
        ClientConfig::instanceClient()->setLastHiddenVersion(m_version);
    OZDialog::done(result);
}

void UpdateNotify::applyBrandInfo()
{
    applyBrandLogo(m_ui.lbLogoImage);
}

void UpdateNotify::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_ui.retranslateUi(this);
        updateUi();
    }
    OZDialog::changeEvent(event);
}
