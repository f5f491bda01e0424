/*
 * Tests ClientAuthData against fake host facts and a fresh app-data folder for each test. It
 * covers how the device id is generated and then cached, loading from Storage, what invalidation
 * clears and keeps, and that setters signal on every call. Emitted records each change signal as
 * name(value) so their order can be compared. stored() reads the file through a new Storage, so
 * only saved values show. The facts are installed once; deviceIdCachedAgainstChangedPlatform
 * changes them only briefly and then restores them.
 */
#include "tests/client/api/ApiTestKit.h"

#include "client/api/Folders.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/account/MeteredSubscription.h"
#include "client/api/account/Storage.h"
#include "client/api/host/HostProbes.h"
#include "client/api/host/platform/fake/FakeHostFacts.h"

#include <QtTest>

#include <memory>

namespace {

// Every signal of the account data, in the order they came.
class Emitted : public QObject
{
public:
    // The connections use this as their context, so they end when Emitted is destroyed. Each test
    // declares it after the account it watches, so it is destroyed first.
    explicit Emitted(ClientAuthData& data)
    {
        const auto note = [this](const char* name, const QString& value) {
            names << QLatin1String(name) + QLatin1Char('(') + value + QLatin1Char(')');
        };
        connect(&data, &ClientAuthData::devNameChanged, this, [=](const QString& v) { note("devName", v); });
        connect(&data, &ClientAuthData::emailChanged, this, [=](const QString& v) { note("email", v); });
        connect(&data, &ClientAuthData::passwordChanged, this, [=](const QString& v) { note("password", v); });
        connect(&data, &ClientAuthData::serialChanged, this, [=](const QString& v) { note("serial", v); });
        connect(&data, &ClientAuthData::subscriptionChanged, this, [=](const SubscriptionPointer& sub) {
            note("subscription", sub ? sub->name() : QStringLiteral("null"));
        });
        connect(&data, &ClientAuthData::devicesNumberChanged, this,
                [=](uint limit, uint count) { note("devicesNumber", QStringLiteral("%1,%2").arg(limit).arg(count)); });
    }

    QStringList names;
};

const QString Email = QStringLiteral("user@example.org");
const QString Password = QStringLiteral("EncPw-7731");
const QString Serial = QStringLiteral("SER-4242-XYZ");

} // namespace

class tst_ClientAuthData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // First: the first account data of the process fixes the device id.
    void deviceIdFromPlatformUuid();
    void deviceIdCachedAgainstChangedPlatform();
    void initFromStorage();
    void invalidate_data();
    void invalidate();
    void invalidatePassword();
    void resetDevNameSignalsFirst();
    void settersSignalEvenWhenUnchanged();

private:
    // Saves the three values into the current app-data folder, so a later stored() finds them.
    QSharedPointer<Storage> storeHolding(const QString& email, const QString& password, const QString& serial);
    // What a fresh look at the file finds: e-mail, password, serial.
    QStringList stored() const;

    FakeHostFacts facts;
    // A new temporary folder for each test, deleted by cleanup, so files never carry over between
    // tests.
    std::unique_ptr<QTemporaryDir> data;
    QString platformId;
};

void tst_ClientAuthData::initTestCase()
{
    facts.id = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    setHostFacts(&facts);
    platformId = GetPlatformUUID();
    // The fake facts must yield a 36-character id before any test relies on it.
    QCOMPARE(platformId.size(), 36);
}

void tst_ClientAuthData::init()
{
    data = std::make_unique<QTemporaryDir>();
    // Pointing Folders at the new folder keeps each test's Storage file apart.
    Folders::setAppDataFolder(data->path());
}

void tst_ClientAuthData::cleanup()
{
    data.reset();
}

QSharedPointer<Storage> tst_ClientAuthData::storeHolding(const QString& email, const QString& password,
                                                         const QString& serial)
{
    const QSharedPointer<Storage> storage(new Storage);
    storage->setUserEmail(email);
    storage->setUserPassword(password);
    storage->setSerial(serial);
    storage->save();
    return storage;
}

QStringList tst_ClientAuthData::stored() const
{
    const Storage look;
    return {look.userEmail(), look.userPassword(), look.serial()};
}

void tst_ClientAuthData::deviceIdFromPlatformUuid()
{
    // The capture starts before the account so the generation message is caught.
    const MessageCapture log;
    const ClientAuthData account;
    QCOMPARE(account.deviceId(), platformId);
    QVERIFY(account.isDevIdValid());
    QCOMPARE(log.messages(QtDebugMsg), QStringList{"Generated and cached UUID device id: " + platformId});
    QCOMPARE(ClientAuthData::generateDeviceId(true), platformId);
    // Asking again with true returns the cached id and logs it at critical level.
    QVERIFY(log.messages(QtCriticalMsg).contains("Using cached UUID device id: " + platformId));
}

void tst_ClientAuthData::deviceIdCachedAgainstChangedPlatform()
{
    // The facts differ before construction, yet the account still gets the id the first test
    // cached.
    facts.id = QByteArray::fromHex("ffeeddccbbaa99887766554433221100");
    const MessageCapture log;
    const ClientAuthData account;
    // Restored once the account exists, so later tests see the original facts.
    facts.id = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    QCOMPARE(account.deviceId(), platformId);
    QCOMPARE(log.messages(QtDebugMsg), QStringList{"Using cached UUID device id: " + platformId});
}

void tst_ClientAuthData::initFromStorage()
{
    ClientAuthData account;
    const Emitted emitted(account);
    // A null storage changes nothing: it emits no signals and no storage is kept.
    account.initFromStorage(QSharedPointer<Storage>());
    QVERIFY(emitted.names.isEmpty());
    QVERIFY(account.storage().isNull());

    const QSharedPointer<Storage> storage = storeHolding(Email, Password, Serial);
    // Captured only around the second call, so the startup line is the only message.
    const MessageCapture log;
    account.initFromStorage(storage);
    QCOMPARE(emitted.names,
             QStringList({"email(" + Email + ")", "password(" + Password + ")", "serial(" + Serial + ")",
                          "subscription(null)"}));
    QCOMPARE(account.storage(), storage);
    QVERIFY(account.isEmailValid() && account.isPasswordValid() && account.isSerialValid());
    // Password and serial are reported only as set, never by value.
    QCOMPARE(log.messages(), QStringList{"Startup: Email " + Email + " Password set Serial set"});
}

void tst_ClientAuthData::invalidate_data()
{
    // Runs invalidate once with a saved store and once with none.
    QTest::addColumn<bool>("withStore");
    QTest::newRow("with a store") << true;
    QTest::newRow("without a store") << false;
}

void tst_ClientAuthData::invalidate()
{
    QFETCH(bool, withStore);
    ClientAuthData account;
    if (withStore)
        account.initFromStorage(storeHolding(Email, Password, Serial));
    account.setEmail(Email);
    account.setDevName(QStringLiteral("Desk"));
    account.setMyDeviceRegistered(true);
    account.setDevicesNumber(5, 2);
    account.setOldPasswordTime(QDateTime::fromSecsSinceEpoch(1700000000));
    account.setSubscription(SubscriptionPointer(new MeteredSubscription("Free", "Free", 1, 1)));
    // Attached after the setup, so only the signals from invalidate are recorded.
    const Emitted emitted(account);

    account.invalidate();
    // There is no devicesNumber signal: the limit and count survive, as checked below.
    QCOMPARE(emitted.names, QStringList({"email()", "devName()", "password()", "serial()", "subscription(null)"}));
    QVERIFY(!account.isEmailValid() && !account.isDevNameValid() && !account.isPasswordValid()
            && !account.isSerialValid());
    QVERIFY(account.subscription().isNull());
    // What the service said of the device stays until it says otherwise.
    QVERIFY(account.isMyDeviceRegistered());
    QCOMPARE(account.deviceLimit(), 5u);
    QCOMPARE(account.deviceCount(), 2u);
    QCOMPARE(account.oldPasswordTime(), QDateTime::fromSecsSinceEpoch(1700000000));
    // With a store the saved values are cleared; without one, no file is written at all.
    if (withStore)
        QCOMPARE(stored(), QStringList({"", "", ""}));
    else
        QVERIFY(!QFile::exists(data->filePath(Storage::FileName)));
}

void tst_ClientAuthData::invalidatePassword()
{
    ClientAuthData account;
    account.initFromStorage(storeHolding(Email, Password, Serial));
    const Emitted emitted(account);
    account.invalidatePassword();
    // Only password and serial change; the e-mail stays both in memory and on disk.
    QCOMPARE(emitted.names, QStringList({"password()", "serial()"}));
    QCOMPARE(account.email(), Email);
    QCOMPARE(stored(), QStringList({Email, "", ""}));
}

void tst_ClientAuthData::resetDevNameSignalsFirst()
{
    ClientAuthData account;
    account.setDevName(QStringLiteral("Desk"));
    account.setMyDeviceRegistered(true);
    QList<bool> registeredWhenSignalled;
    // The slot reads the registration at emission time, to see what resetDevName has done by then.
    connect(&account, &ClientAuthData::devNameChanged, this,
            [&] { registeredWhenSignalled << account.isMyDeviceRegistered(); });
    account.resetDevName();
    // devName is signalled while the device is still registered; the registration is cleared after
    // that.
    QCOMPARE(registeredWhenSignalled, QList<bool>{true});
    // Null, not just empty.
    QVERIFY(account.devName().isNull());
    QVERIFY(!account.isMyDeviceRegistered());
}

void tst_ClientAuthData::settersSignalEvenWhenUnchanged()
{
    ClientAuthData account;
    account.initFromStorage(storeHolding(Email, Password, Serial));
    const Emitted emitted(account);
    const SubscriptionPointer plan(new MeteredSubscription("Plan", "Free", 1, 1));

    account.setEmail(QStringLiteral("new@example.org"));
    // The repeated call signals again, as it does for each setter here.
    account.setEmail(QStringLiteral("new@example.org"));
    // An e-mail alone waits for the next save.
    QCOMPARE(stored(), QStringList({Email, Password, Serial}));
    account.setDevName(QStringLiteral("Desk"));
    account.setDevName(QStringLiteral("Desk"));
    // Emitted has no connection for these two, so they add no entries.
    account.setMyDeviceRegistered(true);
    account.setOldPasswordTime(QDateTime::currentDateTime());
    account.setDevicesNumber(3, 1);
    account.setDevicesNumber(3, 1);
    account.setSubscription(plan);
    account.setSubscription(plan);
    // Setting the serial saves, which also writes the pending e-mail.
    account.setSerial(Serial);
    QCOMPARE(stored(), QStringList({"new@example.org", Password, Serial}));
    // Setting the password saves too.
    account.setPassword(QStringLiteral("EncPw-2"));
    QCOMPARE(stored(), QStringList({"new@example.org", "EncPw-2", Serial}));

    QCOMPARE(emitted.names,
             QStringList({"email(new@example.org)", "email(new@example.org)", "devName(Desk)", "devName(Desk)",
                          "devicesNumber(3,1)", "devicesNumber(3,1)", "subscription(Plan)", "subscription(Plan)",
                          "serial(" + Serial + ")", "password(EncPw-2)"}));
}

QTEST_GUILESS_MAIN(tst_ClientAuthData)
#include "tst_ClientAuthData.moc"
