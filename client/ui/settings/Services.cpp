/*
 * Loads the account's services through ServiceGetCommand, keeps one row per reply entry in reply
 * order, and saves them through ServiceSetCommand. Each command sits in a guarded pointer, is
 * deleted when a newer request starts and is deleteLater'd when it completes, while the label
 * reports progress and failures. Switching a row on switches off the services it blocks. Session
 * suspensions are written to a QSettings file shared by all instances; once the session is marked
 * done, updateServicesLocaly switches those rows back and saves.
 */
#include "client/ui/settings/Services.h"

#include "client/api/Folders.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/commands/ServiceGetCommand.h"
#include "client/api/commands/ServiceSetCommand.h"
#include "client/api/http/HttpAccess.h"
#include "client/ui/settings/ServiceWidget.h"

#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString SessionDoneKey = QStringLiteral("session_done");
constexpr int SavedNoticeMs = 5000;

// The per-service key in the file, e.g. id "100000" gives "id_100000".
QString localKey(const QString& id)
{
    return QStringLiteral("id_") + id;
}

} // namespace

std::unique_ptr<QSettings> Services::local_state_ptr_;

Services::Services(QWidget* parent)
    : QWidget(parent)
    , label(new QLabel(this))
    , rowsLayout(new QVBoxLayout(this))
{
    label->setObjectName(QStringLiteral("lbServicesStatus"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rowsLayout->setSpacing(5);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->addWidget(label);
}

// The rows go before the widget tree would take them, while the layout still lives.
Services::~Services() = default;

void Services::init(QSharedPointer<HttpAccess> access, QSharedPointer<ClientAuthData> authData)
{
    this->access = access;
    this->authData = authData;
    connect(authData.data(), &ClientAuthData::emailChanged, this, &Services::onEmailChanged);
    if (!authData->email().isEmpty())
        updateServices();
}

void Services::onEmailChanged(QString email)
{
    if (!email.isEmpty())
        updateServices();
}

void Services::updateServices()
{
    // Unsaved switches are dropped before the reload, so placeRow can give each kept row the
    // server's state.
    for (ServiceMy& entry : services)
        entry.widget->reset();
    // Without a device name and serial no request is made, and the list is announced empty.
    if (!authData || authData->devName().isEmpty() || authData->serial().isEmpty()) {
        label->setText(QStringLiteral(" "));
        emit servicesListUpdated({});
        return;
    }
    // A request still running is deleted, so only the latest reply reaches serviceGetCompleted.
    delete getCommand;
    getCommand = new ServiceGetCommand(*authData, this);
    connect(getCommand, &ServiceGetCommand::completed, this, &Services::serviceGetCompleted);
    getCommand->execute(access.data());
    label->setText(tr("Updating services ..."));
    // The widget stays disabled until a successful reply; a failed reply leaves it disabled.
    setEnabled(false);
}

void Services::serviceGetCompleted(bool ok)
{
    // Null when the command was already deleted by a newer request.
    ServiceGetCommand* command = getCommand;
    if (!command)
        return;
    command->deleteLater();
    if (!ok) {
        label->setText(tr("Failed to communicate with server"));
        emit servicesListUpdated({});
        return;
    }
    if (!command->isSuccess()) {
        const QString text = command->resultText();
        label->setText(text.isEmpty() ? tr("Failed to get services") : text);
        emit servicesListUpdated({});
        return;
    }
    label->clear();
    setEnabled(true);
    QStringList ids;
    const std::vector<Service>& reply = command->services;
    // Rows are reused by position: a cached list A, B, C and a reply A, C keeps A, replaces B's
    // widget with a new C row at position 1, and the resize below drops the old C.
    for (size_t i = 0; i < reply.size(); ++i) {
        if (services.size() < i + 1)
            services.emplace_back();
        placeRow(services[i], int(i), reply[i]);
        ids << reply[i].id;
    }
    // Shrinking destroys the surplus entries, and their unique_ptrs delete their widgets.
    services.resize(reply.size());
    validateBlockingAll();
    emit servicesListUpdated(ids);
}

void Services::placeRow(ServiceMy& entry, int position, const Service& service)
{
    // A different id gets a new widget; assigning the unique_ptr deletes the old one.
    if (!entry.widget || entry.widget->id() != service.id) {
        entry.widget = std::make_unique<ServiceWidget>(service.id, service.name, service.description, service.active);
        connect(entry.widget.get(), &ServiceWidget::stateChanged, this, &Services::onWidgetStateChanged);
        rowsLayout->insertWidget(position, entry.widget.get());
        // At once rather than on the layout's deferred show, so that the rows
        // are there when the list is announced.
        entry.widget->show();
    } else {
        entry.widget->setName(service.name);
        entry.widget->setDescription(service.description);
        // The server's state replaces the base only in a row without an unsaved switch.
        if (!entry.widget->isChanged())
            entry.widget->reset(service.active);
    }
    entry.id = service.id;
    entry.block = service.block;
}

void Services::validateBlocking(const ServiceWidget& widget)
{
    if (const ServiceMy* entry = findService(widget.id()))
        validateBlocking(*entry);
    else
        qWarning().noquote() << "Validate: no service exists:" << widget.id();
}

void Services::validateBlocking(const ServiceMy& entry)
{
    // Only a service that is on blocks others.
    if (!entry.widget || !entry.widget->state())
        return;
    for (const QString& blocked : entry.block) {
        ServiceMy* other = findService(blocked);
        // setState marks the blocked row changed, so it is sent on save; its stateChanged(false)
        // emits changed() but does not validate again.
        if (other && other->widget->state())
            other->widget->setState(false);
    }
}

void Services::validateBlockingAll()
{
    for (const ServiceMy& entry : services)
        validateBlocking(entry);
}

Services::ServiceMy* Services::findService(const QString& id)
{
    for (ServiceMy& entry : services)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

bool Services::isChangedForSession() const
{
    for (const ServiceMy& entry : services)
        if (entry.widget->isChangedForSession())
            return true;
    return false;
}

void Services::onWidgetStateChanged(bool enabled)
{
    // Only a switch to on can block others; sender() is the row that switched.
    if (enabled)
        if (const auto* row = qobject_cast<const ServiceWidget*>(sender()))
            validateBlocking(*row);
    emit changed();
}

void Services::save()
{
    // A save still running is deleted, so its reply is never handled.
    delete setCommand;
    std::vector<SetService> request;
    bool anyChanged = false;
    for (ServiceMy& entry : services) {
        ServiceWidget& row = *entry.widget;
        const bool state = row.state();
        // The request lists only services that are on; those left out are off.
        if (state)
            request.push_back(SetService{entry.id, true, {}});
        // The state to give back is stored: a row suspended now is off, so true is written.
        if (row.isChangedForSession())
            save_localy(entry.id, !state);
        anyChanged = anyChanged || row.isChanged();
        // Each row's current state becomes its base, so a later reset keeps what was saved.
        row.reset(state);
    }
    // With nothing changed, success is reported at once with no request and no VPN change.
    if (!anyChanged) {
        emit saveCompleted(true, false);
        return;
    }
    setCommand = new ServiceSetCommand(*authData, request, this);
    connect(setCommand, &ServiceSetCommand::completed, this, &Services::serviceSetCompleted);
    setCommand->execute(access.data());
    label->setText(tr("Saving ..."));
}

void Services::serviceSetCompleted(bool ok)
{
    ServiceSetCommand* command = setCommand;
    if (!command)
        return;
    command->deleteLater();
    if (!ok) {
        label->setText(tr("Failed to communicate with server"));
        emit saveCompleted(false, false);
    } else if (command->isSuccess()) {
        // The given-back services leave the file only after the server confirmed; std::exchange
        // empties the list at the same time.
        for (const QString& id : std::exchange(givingBack, {}))
            reset_localy(id);
        label->setText(tr("Saved successfully"));
        // The label as the timer's context cancels the clearing if the label is destroyed first.
        QTimer::singleShot(SavedNoticeMs, label, &QLabel::clear);
        emit saveCompleted(true, true);
    } else {
        const QString text = command->resultText();
        label->setText(text.isEmpty() ? tr("Failed to save services") : text);
        emit saveCompleted(false, false);
    }
}

void Services::updateServicesLocaly()
{
    // Nothing is restored until setSessionDone has set the mark; each new suspension clears it in
    // save_localy.
    if (!local_settings().value(SessionDoneKey, false).toBool())
        return;
    bool restored = false;
    for (ServiceMy& entry : services) {
        bool value = false;
        if (!load_localy(entry.id, value))
            continue;
        // setState marks the row changed, so the save below sends it.
        entry.widget->setState(value);
        if (!givingBack.contains(entry.id))
            givingBack << entry.id;
        restored = true;
    }
    if (restored)
        save();
}

QSettings& Services::local_settings()
{
    // Created once per process; the file is made private before QSettings opens it, unless the
    // data folder is empty.
    if (!local_state_ptr_) {
        const QString path = Folders::app_data_folder + QDir::separator() + QStringLiteral("services.ini");
        if (!Folders::app_data_folder.isEmpty())
            Folders::makePrivateFile(path);
        local_state_ptr_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    return *local_state_ptr_;
}

void Services::save_localy(const QString& id, bool value)
{
    QSettings& settings = local_settings();
    settings.setValue(localKey(id), value);
    settings.setValue(SessionDoneKey, false);
    // sync writes the suspension to disk at once, so a restart still finds it.
    settings.sync();
}

bool Services::load_localy(const QString& id, bool& value)
{
    const QSettings& settings = local_settings();
    if (!settings.contains(localKey(id)))
        return false;
    value = settings.value(localKey(id)).toBool();
    return true;
}

void Services::reset_localy(const QString& id)
{
    QSettings& settings = local_settings();
    settings.remove(localKey(id));
    settings.sync();
}

void Services::setSessionDone()
{
    local_settings().setValue(SessionDoneKey, true);
}
