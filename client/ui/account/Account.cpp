/*
 * Fills the account dialog from the shared account data and keeps it current. init connects the
 * data's change signals to the setters, and each setter writes its label and then resizes the
 * dialog. setSubscription picks the button panel and the form rows for the subscription's kind.
 * updateUi re-runs it, and both the constructor and every language change call updateUi. A
 * language change resets the form's texts, so restoreValues writes back what the account data
 * already holds.
 */
#include "client/ui/account/Account.h"

#include "client/api/brand/coBranding.h"
#include "client/i18n/SubscriptionLocalizationHelper.h"

#include <QPixmap>

namespace {

// Row index in the account form where showDevicesAuthorizedRow puts the devices-authorized pair
// back.
const int DevicesAuthorizedRow = 3;

// Breaks only between code points: a line feed inside a surrogate pair would
// tear an emoji of the device name in two.
QString wrapLongString(const QString& text)
{
    QString wrapped;
    // Leaves room for the text plus one line feed per DeviceNameLineLength units, which is enough
    // for a name without blanks.
    wrapped.reserve(text.size() + text.size() / Account::DeviceNameLineLength);
    int position = 0;
    int lastBreak = 0;
    // i walks UTF-16 units while position counts code points, so runs are measured in code points.
    // Example: 40 letters without a blank keep positions 0 to 35 on the first line; at position 36
    // a line feed goes in before the letter and the count restarts there.
    for (int i = 0; i < text.size(); ++position) {
        // An unpaired surrogate, or a high one at the very end, is taken as a single unit of its
        // own.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const uint codePoint = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        // A blank restarts the count and stays in the text, so a name with a blank within every 36
        // code points gets no line feed.
        if (QChar::isSpace(codePoint)) {
            lastBreak = position;
        } else if (position - lastBreak >= Account::DeviceNameLineLength) {
            wrapped += QLatin1Char('\n');
            lastBreak = position;
        }
        const int units = pair ? 2 : 1;
        wrapped += text.midRef(i, units);
        i += units;
    }
    return wrapped;
}

} // namespace

Account::Account(QWidget* parent)
    : OZDialog(parent)
{
    m_ui.setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    connect(m_ui.btnTopUpNow, &QPushButton::clicked, this, &Account::buy);
    connect(m_ui.btnSubscriptionExpired, &QPushButton::clicked, this, &Account::buy);
    connect(m_ui.btnAdminPage, &QPushButton::clicked, this, &Account::openAccountManagementPage);
    connect(m_ui.btnChngPasswd, &QPushButton::clicked, this, &Account::showChangePasswd);
    connect(m_ui.close, &QPushButton::clicked, this, &QDialog::close);
    updateUi();
}

void Account::init(QSharedPointer<ClientAuthData> authData)
{
    m_authData = authData;
    ClientAuthData* data = authData.data();
    connect(data, &ClientAuthData::emailChanged, this, &Account::setEmail);
    connect(data, &ClientAuthData::devNameChanged, this, &Account::setDeviceName);
    connect(data, &ClientAuthData::subscriptionChanged, this, &Account::setSubscription);
    connect(data, &ClientAuthData::devicesNumberChanged, this, &Account::setDevicesNumber);
}

void Account::display()
{
    emit updateSubscription();
    OZDialog::display();
}

void Account::setEmail(const QString& email)
{
    m_ui.email->setText(email);
}

void Account::setDeviceName(const QString& name)
{
    // adjustSize lets the dialog grow or shrink to the number of wrapped lines.
    m_ui.deviceName->setText(wrapLongString(name));
    adjustSize();
}

void Account::setDevicesNumber(const uint& limit, const uint& count)
{
    // A limit of UnlimitedDevices or more shows the translated word instead of a number; the count
    // is always shown as a plain number.
    m_ui.devicesAuthNumber->setText(limit >= UnlimitedDevices ? tr("Unlimited") : QString::number(limit));
    m_ui.devicesRegNumber->setText(QString::number(count));
    adjustSize();
}

void Account::setSubscription(SubscriptionPointer subscription)
{
    // Stored before the checks, so that updateUi re-applies an invalid profile as well and a null
    // one stays null.
    m_subscription = subscription;
    if (!subscription) {
        close();
        return;
    }
    // An invalid profile leaves every label as it was.
    if (!subscription->isValid())
        return;
    m_ui.lbAccount->setText(subscription->name().isEmpty() ? subscription->typeName() : subscription->name());

    const SubscriptionLocalizationHelper texts(subscription);
    m_ui.lbExpiration->setText(texts.expirationTitle() + texts.limit());
    // The expiry line is hidden for permanent subscriptions and for limits far from now.
    m_ui.lbExpiration->setVisible(!subscription->isPermanent() && !texts.limitIsFarFromNow());

    // Only a type of 0 shows the top-up panel and hides the devices-authorized row. Other types
    // show the renew panel when expired, or no panel at all.
    const bool metered = subscription->type() == 0;
    if (metered) {
        m_ui.actionButtonsStack->setCurrentWidget(m_ui.paygPanel);
        m_ui.actionButtonsStack->show();
    } else if (subscription->isExpired()) {
        m_ui.actionButtonsStack->setCurrentWidget(m_ui.subsExpiredPanel);
        m_ui.actionButtonsStack->show();
        // Next to the renew panel the expiry text is left-aligned; alone it is centred. The top-up
        // case keeps whatever alignment was set before.
        m_ui.lbExpiration->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        m_ui.actionButtonsStack->hide();
        m_ui.lbExpiration->setAlignment(Qt::AlignCenter);
    }
    showDevicesAuthorizedRow(!metered);
    adjustSize();
}

void Account::applyBrandInfo()
{
    const QImage logo = coBranding::inst()->logo->getImgData();
    if (!logo.isNull())
        m_ui.lbLogoImage->setPixmap(QPixmap::fromImage(logo));
}

void Account::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // retranslateUi resets the value labels to the form's texts, so restoreValues must follow
        // it. updateUi then re-applies the title and the subscription's texts in the new language.
        m_ui.retranslateUi(this);
        restoreValues();
        updateUi();
    }
    // The base class sees every change event, language or not.
    OZDialog::changeEvent(event);
}

void Account::updateUi()
{
    setWindowTitle(OZDialog::windowTitleShort_ + tr(" - Account"));
    // Re-applying a null one would close the window that waits for its first profile.
    if (m_subscription)
        setSubscription(m_subscription);
}

void Account::showDevicesAuthorizedRow(bool shown)
{
    QFormLayout* form = m_ui.accountLayout;
    // Whether the row is present is found by its field widget.
    const bool present = form->indexOf(m_ui.devicesAuthNumber) >= 0;
    if (shown && !present)
        form->insertRow(DevicesAuthorizedRow, m_ui.devicesAuth, m_ui.devicesAuthNumber);
    if (!shown && present) {
        // takeRow detaches the row's layout items without deleting the widgets. Only the items are
        // deleted, so the widgets stay children of the dialog and can be inserted again.
        const QFormLayout::TakeRowResult taken = form->takeRow(m_ui.devicesAuthNumber);
        delete taken.labelItem;
        delete taken.fieldItem;
    }
    // Taken out of the layout, the widgets would still be shown, so they are hidden as well.
    m_ui.devicesAuth->setVisible(shown);
    m_ui.devicesAuthNumber->setVisible(shown);
}

// The form's texts put "Identifying" back into the value labels; what the
// account data already told stays.
void Account::restoreValues()
{
    if (!m_authData)
        return;
    if (m_authData->isEmailValid())
        setEmail(m_authData->email());
    if (m_authData->isDevNameValid())
        setDeviceName(m_authData->devName());
    // Both numbers zero means the data has none yet, and the form's text stays.
    if (m_authData->deviceLimit() != 0 || m_authData->deviceCount() != 0)
        setDevicesNumber(m_authData->deviceLimit(), m_authData->deviceCount());
}
