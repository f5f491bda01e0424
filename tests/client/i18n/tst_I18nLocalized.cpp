#include "client/i18n/I18n.h"
#include "client/i18n/i18consts.h"
#include "tests/client/i18n/PackFixture.h"

#include "tests/fakes/StandInService.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

// Stand-ins for the dialog base and dialogs built on it.
class OZDialog : public QDialog
{
    Q_OBJECT
};

// Window type the findWndName and widget expectations are built around; a button nested anywhere
// inside it resolves to this dialog's object name.
class SettingsDialog : public OZDialog
{
    Q_OBJECT
};

// Derives one step further from SettingsDialog; a button inside it is expected to resolve to no
// window name.
class DerivedSettingsDialog : public SettingsDialog
{
    Q_OBJECT
};

namespace {

// Encodes a solid green image of the given size as PNG bytes, so a pack can carry a valid image
// whose decoded size is known in advance.
QByteArray png(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class tst_I18nLocalized : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void localizedUrl_data();
    void localizedUrl();
    void brandPages_data();
    void brandPages();
    void texts_data();
    void texts();
    void tables();
    void findWndName();
    void pushButtonWidth_data();
    void pushButtonWidth();
    void image_data();
    void image();
    void localizedFilename();

private:
    void switchTo(const QString& code, const QMap<QString, QByteArray>& images = {});
    // Prefixes a path with the service address, so "/help/" becomes the service URL followed by
    // "/help/". An empty path stays empty, so rows expecting no page compare against an empty
    // string rather than the bare address.
    QString url(const QString& path) const { return path.isEmpty() ? QString() : m_service->url() + path; }

    // Created once in initTestCase and shared by every test; cleanup resets it between tests.
    std::unique_ptr<StandInService> m_service;
};

void tst_I18nLocalized::initTestCase()
{
    m_service = std::make_unique<StandInService>();
    QVERIFY(m_service->isRunning());
    // The packs that switchTo writes go under this directory, so it must exist before any test
    // runs. mkpath also succeeds when the directory is already there.
    QVERIFY(QDir().mkpath(I18n::getTranslationsDir()));
}

void tst_I18nLocalized::cleanup()
{
    // Runs after each test function. Dropping the singleton discards the language that test chose,
    // so the next test starts from a fresh instance.
    I18n::drop();
    // Violations are compared before reset clears them, so anything the service flagged during
    // this test fails it.
    QCOMPARE(m_service->violations(), QStringList());
    m_service->reset();
}

// A pack of the shipped German catalogue under code, with images in "images/ui"; "en" is the built-in language.
void tst_I18nLocalized::switchTo(const QString& code, const QMap<QString, QByteArray>& images)
{
    // The built-in default language needs no pack, so only the language is switched.
    if (code == I18n::DefaultLocale) {
        I18n::instance()->setLanguage(code);
        return;
    }
    // The pack always carries the German catalogue under the requested code, whatever that code
    // is.
    QMap<QString, QByteArray> files{{"translation.qm", PackFixture::readFile(QStringLiteral(OZM_GERMAN_CATALOGUE))}};
    for (auto it = images.cbegin(); it != images.cend(); ++it)
        files.insert("images/ui/" + it.key(), it.value());
    QVERIFY(PackFixture::packTree(I18n::getLangContainerPath(code), files));
    I18n::instance()->setLanguage(code);
    // Confirms the switch took effect before the caller relies on German text.
    QCOMPARE(I18n::instance()->getCurrentLocale(), code);
}

void tst_I18nLocalized::localizedUrl_data()
{
    // pages lists the paths the service will answer. expected is the path the lookup should
    // return, or empty for none. probed is every path requested, in order.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("probed");

    // For the default language only the base is probed, even when a localized page would answer.
    QTest::newRow("en, base up") << "en"
                                 << "/help/" << QStringList{"/help/", "/help/en/"} << "/help/" << QStringList{"/help/"};
    QTest::newRow("en, base down") << "en"
                                   << "/help/" << QStringList() << "" << QStringList{"/help/"};
    // For German the localized path is probed first; when it answers, the base is never requested.
    QTest::newRow("de, localised page") << "de"
                                        << "/help/" << QStringList{"/help/", "/help/de/"} << "/help/de/"
                                        << QStringList{"/help/de/"};
    // When the localized path goes unanswered, the lookup falls back to the base, giving two
    // requests in that order.
    QTest::newRow("de, only the base") << "de"
                                       << "/help/" << QStringList{"/help/"} << "/help/"
                                       << QStringList{"/help/de/", "/help/"};
    QTest::newRow("de, nothing") << "de"
                                 << "/help/" << QStringList() << "" << QStringList{"/help/de/", "/help/"};
    // A base without a trailing slash still yields "/help/de/", so the language segment is joined
    // with a slash either way.
    QTest::newRow("de, base without /") << "de"
                                        << "/help" << QStringList{"/help/de/"} << "/help/de/"
                                        << QStringList{"/help/de/"};
}

void tst_I18nLocalized::localizedUrl()
{
    QFETCH(QString, code);
    QFETCH(QString, base);
    QFETCH(QStringList, pages);
    QFETCH(QString, expected);
    QFETCH(QStringList, probed);

    switchTo(code);
    // Only the listed pages get a registered reply.
    for (const QString& page : pages)
        m_service->reply(StandInReply(QStringLiteral("GET"), page).body("page"));

    QCOMPARE(I18n::instance()->getLocalizedUrl(url(base)), url(expected));
    // Gathers request paths in the order the service received them, so that comparing with probed
    // checks both the probes and their order.
    QStringList paths;
    for (const StandInRequest& request : m_service->requests())
        paths << request.path;
    QCOMPARE(paths, probed);
}

void tst_I18nLocalized::brandPages_data()
{
    // getter indexes the member-function array in brandPages, so the rows must follow that array's
    // order.
    QTest::addColumn<int>("getter");
    QTest::addColumn<QString>("item");

    QTest::newRow("help") << 0 << "help_url";
    QTest::newRow("faq") << 1 << "faq_url";
    QTest::newRow("privacy tips") << 2 << "privacy_tips_url";
    QTest::newRow("quick start guide") << 3 << "qsg_url";
    QTest::newRow("quick start pop-up") << 4 << "qsg_popup_url";
}

void tst_I18nLocalized::brandPages()
{
    QFETCH(int, getter);
    QFETCH(QString, item);
    using Getter = QString (I18n::*)() const;
    // Member-function pointers let one data-driven test cover each brand page getter; index 0 is
    // getHelpUrl, index 4 is getQsgPopUpUrl.
    const Getter getters[] = {&I18n::getHelpUrl, &I18n::getFaqUrl, &I18n::getPrivacyTipsUrl, &I18n::getQsgUrl,
                              &I18n::getQsgPopUpUrl};

    switchTo(QStringLiteral("de"));
    I18n* i18n = I18n::instance();
    // Before any brand text is set, the getter is expected to return an empty string.
    QCOMPARE((i18n->*getters[getter])(), QString());

    // The callback turns an item name into a service URL. For example, "help_url" becomes the
    // service address plus "/help_url/", and the getter is then expected to return that URL with
    // "de/" appended.
    i18n->setBrandText([&](const QString& name) { return url("/" + name + "/"); });
    m_service->reply(StandInReply(QStringLiteral("GET"), "/" + item + "/de/").body("page"));
    QCOMPARE((i18n->*getters[getter])(), url("/" + item + "/de/"));
    // A single request means the localized page answered at once and no fallback to the base was
    // tried.
    QCOMPARE(m_service->requests().size(), 1);
}

void tst_I18nLocalized::texts_data()
{
    // error is cast to QNetworkReply::NetworkError. connection is the English connection type, and
    // connectionText is its expected localized form.
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("connectionText");

    QTest::newRow("en") << "en" << 3 << "The remote host name was not found."
                        << "Wired connection"
                        << "Wired connection";
    // An error value with no table entry is expected to give the generic unknown-error text.
    QTest::newRow("en, error out of the table") << "en" << 8 << "An unknown error was detected."
                                                << "Unknown connection type"
                                                << "Unknown connection type";
    QTest::newRow("de") << "de" << 3 << "Der Name des entfernten Rechners wurde nicht gefunden."
                        << "Wired connection"
                        << "Kabelverbindung";
    QTest::newRow("de, error out of the table") << "de" << 8 << "Ein unbekannter Fehler ist aufgetreten."
                                                << "No connection"
                                                << "Keine Verbindung";
    // Strings the German catalogue lacks come back in English.
    QTest::newRow("de, untranslated") << "de" << 399 << "A breakdown in protocol was detected."
                                      << "PPP connection"
                                      << "PPP connection";
}

void tst_I18nLocalized::texts()
{
    QFETCH(QString, code);
    QFETCH(int, error);
    QFETCH(QString, errorText);
    QFETCH(QString, connection);
    QFETCH(QString, connectionText);

    switchTo(code);
    QCOMPARE(I18n::localizeNetworkReplyError(QNetworkReply::NetworkError(error)), errorText);
    QCOMPARE(I18n::getLocalizeTypeOfNetworkConnection(connection), connectionText);
    // A location is expected back unchanged, even in German.
    QCOMPARE(I18n::localizeLocation(QStringLiteral("Zürich, Schweiz")), QStringLiteral("Zürich, Schweiz"));
}

void tst_I18nLocalized::tables()
{
    // Widths are looked up by language and a "window::object" key. An unknown language, an unknown
    // key, or a window name with different case each give 0, so the key match is case-sensitive.
    QCOMPARE(i18consts::findPushButtonWidth("en", "Settings::applyButton"), 81);
    QCOMPARE(i18consts::findPushButtonWidth("de", "Settings::applyButton"), 82);
    QCOMPARE(i18consts::findPushButtonWidth("de", "QuickStart::btnClose"), 84);
    QCOMPARE(i18consts::findPushButtonWidth("fr", "Settings::applyButton"), 0);
    QCOMPARE(i18consts::findPushButtonWidth("de", "settings::applyButton"), 0);
    // Image names use the same key form and give an empty string when nothing matches.
    QCOMPARE(i18consts::findImageSourceFileName("de", "Guide::label_3"), QStringLiteral("qs_menuscr_small.png"));
    QCOMPARE(i18consts::findImageSourceFileName("fr", "Guide::label_3"), QString());
}

void tst_I18nLocalized::findWndName()
{
    // The button sits one widget below the dialog, so the lookup has to walk up more than a single
    // parent.
    SettingsDialog settings;
    settings.setObjectName("Settings");
    QWidget page(&settings);
    QPushButton button(&page);
    DerivedSettingsDialog derived;
    derived.setObjectName("Derived");
    QPushButton derivedButton(&derived);
    QDialog plain;
    plain.setObjectName("Plain");
    QPushButton plainButton(&plain);

    QCOMPARE(i18consts::findWndName(&button), QStringLiteral("Settings"));
    QCOMPARE(i18consts::findWndName(&settings), QStringLiteral("Settings"));
    // A button in the derived dialog and one in a plain QDialog both give an empty name, even
    // though both dialogs have object names.
    QCOMPARE(i18consts::findWndName(&derivedButton), QString());
    QCOMPARE(i18consts::findWndName(&plainButton), QString());
}

void tst_I18nLocalized::pushButtonWidth_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("width");

    // The first row uses the German entry for "Settings::applyButton"; changing only the button
    // name or only the window name finds nothing.
    QTest::newRow("in the table") << "Settings"
                                  << "applyButton" << 82;
    QTest::newRow("not in the table") << "Settings"
                                      << "cancelButton" << 0;
    QTest::newRow("other window") << "Account"
                                  << "applyButton" << 0;
}

void tst_I18nLocalized::pushButtonWidth()
{
    QFETCH(QString, dialog);
    QFETCH(QString, button);
    QFETCH(int, width);

    switchTo(QStringLiteral("de"));
    SettingsDialog window;
    window.setObjectName(dialog);
    QPushButton widget(&window);
    widget.setObjectName(button);
    // The original limits are kept to show that a missing entry leaves the button untouched.
    const QSize minimum = widget.minimumSize();
    const QSize maximum = widget.maximumSize();

    I18n::instance()->updateLocalized_PushButtonWidth(&widget);

    // A table width fixes the button by setting both its minimum and maximum width, for example 82
    // for "Settings::applyButton".
    if (width) {
        QCOMPARE(widget.minimumWidth(), width);
        QCOMPARE(widget.maximumWidth(), width);
    } else {
        QCOMPARE(widget.minimumSize(), minimum);
        QCOMPARE(widget.maximumSize(), maximum);
    }
}

void tst_I18nLocalized::image_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("shown");

    // Only real PNG data is shown, at its own size. Junk, an empty file and JPEG data leave the
    // label without a pixmap, whose size is 0 by 0.
    QTest::newRow("PNG") << png(QSize(30, 20)) << QSize(30, 20);
    QTest::newRow("junk") << QByteArray("no image") << QSize(0, 0);
    QTest::newRow("empty file") << QByteArray("") << QSize(0, 0);
    // Encodes JPEG bytes, which the test then stores under a .png file name.
    QTest::newRow("JPEG is no PNG") << [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::green);
        image.save(&buffer, "JPEG");
        return bytes;
    }() << QSize(0, 0);
}

void tst_I18nLocalized::image()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, shown);

    // The image goes into the pack under the file name the German table gives for
    // "Guide::label_3".
    switchTo(QStringLiteral("de"), {{"qs_menuscr_small.png", bytes}});
    SettingsDialog guide;
    guide.setObjectName("Guide");
    QLabel label(&guide);
    label.setObjectName("label_3");

    I18n::instance()->updateLocalized_Image(&label);

    QCOMPARE(label.pixmap(Qt::ReturnByValue).size(), shown);
}

void tst_I18nLocalized::localizedFilename()
{
    // This check runs before any switch in this test, so it relies on cleanup's drop to leave the
    // default language current. The file name gains the language code as a suffix.
    QCOMPARE(I18n::instance()->getLocalizedFilename("manual"), QStringLiteral("manual_en"));
    switchTo(QStringLiteral("de"));
    QCOMPARE(I18n::instance()->getLocalizedFilename("manual"), QStringLiteral("manual_de"));
}

QTEST_MAIN(tst_I18nLocalized)
#include "tst_I18nLocalized.moc"
