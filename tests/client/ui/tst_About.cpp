// The About window: its lines in English and after a change of language, its
// links, and the brand's logo.
#include "client/ui/About.h"
#include "tests/client/ui/UiTestKit.h"

#include "client/api/brand/BrandItem.h"
#include "client/api/brand/coBranding.h"
#include "client/i18n/SharedTexts.h"
#include "shared/OzmVersion.h"

#include <QLabel>
#include <QTest>
#include <QTranslator>

namespace {

// Just the About window's lines, in German.
class GermanAbout : public QTranslator
{
public:
    // Returning an empty string means no translation, so any text outside the About context, or
    // not listed here, keeps its source wording.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "About") != 0)
            return QString();
        const QString text = QString::fromUtf8(source);
        if (text == "Version %1")
            return QStringLiteral("Fassung %1");
        if (text == "Build %1")
            return QStringLiteral("Ausgabe %1");
        if (text == " - About")
            return QStringLiteral(" - Info");
        return QString();
    }
    // This translator loads no file, so it overrides isEmpty to report that it has translations.
    bool isEmpty() const override { return false; }
};

} // namespace

class tst_About : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UiTestKit::prepare(); }

    void linesFollowTheLanguage();
    void linksToTheOperatorSite();
    void brandLogo();
};

void tst_About::linesFollowTheLanguage()
{
    About about;
    const auto text = [&about](const char* name) { return about.findChild<QLabel*>(name)->text(); };
    QCOMPARE(text("lbVersion"), QString("Version %1").arg(OZM_VERSION));
    QCOMPARE(text("lbBuild"), QString("Build %1").arg(OZM_BUILD_NUMBER));
    QCOMPARE(text("lbCopyright"), AboutCopyrigh());
    QCOMPARE(about.windowTitle(), OZDialog::windowTitle_ + " - About");

    // The language switch installs the translator and then tells the windows.
    GermanAbout german;
    QEvent change(QEvent::LanguageChange);
    // The installed translator takes effect only when LanguageChange is delivered, which is sent
    // by hand next.
    QCoreApplication::installTranslator(&german);
    QCoreApplication::sendEvent(&about, &change);
    QCOMPARE(text("lbVersion"), QString("Fassung %1").arg(OZM_VERSION));
    QCOMPARE(text("lbBuild"), QString("Ausgabe %1").arg(OZM_BUILD_NUMBER));
    QCOMPARE(about.windowTitle(), OZDialog::windowTitle_ + " - Info");
    // The same event, sent again after removal, brings the English lines back.
    QCoreApplication::removeTranslator(&german);
    QCoreApplication::sendEvent(&about, &change);
    QCOMPARE(text("lbVersion"), QString("Version %1").arg(OZM_VERSION));
}

void tst_About::linksToTheOperatorSite()
{
    About about;
    const QLabel* const info = about.findChild<QLabel*>("lbInfo");
    // The links are opened by the label itself instead of being passed to the window.
    QVERIFY(info->openExternalLinks());
    QVERIFY(info->text().contains("<a href=\"https://www.ozmira.com/privacy-policy/\">"));
    QVERIFY(info->text().contains("<a href=\"https://www.ozmira.com/eula/\">"));
    QVERIFY(info->text().contains("Privacy Policy"));
    QVERIFY(info->text().contains("License Agreement"));
}

void tst_About::brandLogo()
{
    About about;
    QLabel* const logo = about.findChild<QLabel*>("lbLogoImage");
    // The built-in logo is copied before any brand image is set, for comparison later.
    const QImage builtIn = logo->pixmap(Qt::ReturnByValue).toImage();
    // Without brand image data, applyBrandInfo must leave the built-in logo in place.
    QVERIFY(coBranding::inst()->logo->getImgData().isNull());
    about.applyBrandInfo();
    QCOMPARE(logo->pixmap(Qt::ReturnByValue).toImage(), builtIn);

    QImage brand(40, 20, QImage::Format_ARGB32);
    brand.fill(Qt::red);
    QVERIFY(coBranding::inst()->logo->setImgData(brand, false));
    about.applyBrandInfo();
    // With a 40×20 red brand image set, the label shows it: the pixel at (5, 5) is red.
    QCOMPARE(logo->pixmap(Qt::ReturnByValue).toImage().pixelColor(5, 5), QColor(Qt::red));
}

QTEST_MAIN(tst_About)
#include "tst_About.moc"
