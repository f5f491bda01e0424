#include "client/api/Clock.h"
#include "client/i18n/ReplacingTranslator.h"
#include "client/i18n/SharedTexts.h"
#include "client/i18n/SubscriptionLocalizationHelper.h"
#include "tests/client/i18n/PackFixture.h"

#include "client/api/account/MeteredSubscription.h"
#include "client/api/account/UnlimitedSubscription.h"
#include "shared/AppConstants.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>

namespace {

// A kind of subscription the texts do not know.
class OtherSubscription : public Subscription
{
public:
    OtherSubscription()
        : Subscription(QStringLiteral("other"), QStringLiteral("other"))
    {}
    // Valid, unexpired and not permanent, so only the unknown type number can make the helper give
    // up.
    bool isValid() const override { return true; }
    bool isExpired() const override { return false; }
    bool isPermanent() const override { return false; }
    // The number the helper's error message quotes, as the "unknown type" row expects.
    int type() const override { return 7; }
};

// Expected rich form of a traffic amount: the number at 18px in the given colour, then the unit as
// superscript, joined by one space.
QString rich(const QString& number, const QString& colour, const QString& unit)
{
    return QStringLiteral("<span style=\"color: %1; font-size: 18px;\">%2</span> <sup>%3</sup>")
        .arg(colour, number, unit);
}

// Expected markup around the end date in an unlimited subscription's expiration string.
QString bold(const QString& date)
{
    return "<span style=\"font-family: KievitOT-Book, Kievit OT; font-weight: bold;\">" + date + "</span>";
}

// Colour for amounts under the threshold the traffic rows show, 500,000,000 bytes.
const QString Red = QStringLiteral("#D6002D");
// Colour for amounts at or above that threshold.
const QString Green = QStringLiteral("#0EA34B");

} // namespace

// Under German: the shipped catalogue installed and German the default locale.
class tst_SubscriptionTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void traffic_data();
    void traffic();
    void metered_data();
    void metered();
    void unlimited_data();
    void unlimited();
    void withoutWords_data();
    void withoutWords();
    void copyright_data();
    void copyright();
    void sharedTexts();

private:
    // A member rather than a local, so the bytes handed to the translator's load stay alive after
    // initTestCase returns.
    QByteArray m_catalogue;
    ReplacingTranslator m_translator;
    // Fixed "now", 1 February 2027 at noon UTC; every expected date below is derived from it.
    const QDateTime m_now{QDate(2027, 2, 1), QTime(12, 0), Qt::UTC};
};

void tst_SubscriptionTexts::initTestCase()
{
    m_catalogue = PackFixture::readFile(QStringLiteral(OZM_GERMAN_CATALOGUE));
    // The catalogue must load and install, or every German expectation below would fail for an
    // unrelated reason.
    QVERIFY(m_translator.load(reinterpret_cast<const uchar*>(m_catalogue.constData()), m_catalogue.size()));
    QVERIFY(QCoreApplication::installTranslator(&m_translator));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Pinned here and again in cleanup, so date texts never depend on the real time.
    Clock::pin(m_now);
}

void tst_SubscriptionTexts::cleanup()
{
    Clock::pin(m_now);
}

void tst_SubscriptionTexts::traffic_data()
{
    QTest::addColumn<qlonglong>("bytes");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("colour");

    // The numbers keep a point as decimal separator although the default locale is German.
    QTest::newRow("0") << 0LL << "0.0"
                       << "MB" << Red;
    // The shown number rounds up to 500.0, yet the colour stays red: colour follows the bytes, not
    // the rounded text.
    QTest::newRow("499,999,999") << 499999999LL << "500.0"
                                 << "MB" << Red;
    QTest::newRow("500,000,000") << 500000000LL << "500.0"
                                 << "MB" << Green;
    // Still under 1,000,000,000 bytes, so the value stays in MB and rounds to 1000.0 rather than
    // switching to GB.
    QTest::newRow("999,999,999") << 999999999LL << "1000.0"
                                 << "MB" << Green;
    QTest::newRow("1,000,000,000") << 1000000000LL << "1.0"
                                   << "GB" << Green;
    QTest::newRow("1,500,000,000") << 1500000000LL << "1.5"
                                   << "GB" << Green;
    // A negative count is shown like zero.
    QTest::newRow("-1, none") << -1LL << "0.0"
                              << "MB" << Red;
}

void tst_SubscriptionTexts::traffic()
{
    QFETCH(qlonglong, bytes);
    QFETCH(QString, number);
    QFETCH(QString, unit);
    QFETCH(QString, colour);

    QCOMPARE(trafficInBytesToText(bytes, false), number + QLatin1Char(' ') + unit);
    // The same bytes in both forms: plain is "number unit", rich adds the colour chosen from the
    // threshold.
    QCOMPARE(trafficInBytesToText(bytes, true), rich(number, colour, unit));
}

void tst_SubscriptionTexts::metered_data()
{
    QTest::addColumn<qlonglong>("remaining");
    QTest::addColumn<qlonglong>("initial");
    QTest::addColumn<QString>("expiration");
    QTest::addColumn<QString>("limit");

    // 2,000,000,000 bought with 500,000,000 left gives 1.5 GB used of 2.0 GB; the 500.0 MB limit
    // is green because it reaches the threshold.
    QTest::newRow("part used") << 500000000LL << 2000000000LL
                               << "Ihr Abonnement ist aktiv<br>Sie haben 1.5 GB von 2.0 GB verbraucht"
                               << rich("500.0", Green, "MB");
    // Nothing used switches the wording to the amount left instead of the amount used.
    QTest::newRow("nothing used") << 3000000000LL << 3000000000LL
                                  << QString::fromUtf8("Ihr Abonnement ist aktiv<br>Sie haben noch 3.0 GB Daten übrig")
                                  << rich("3.0", Green, "GB");
    // Zero remaining gives the limit-reached sentence, naming the bought amount of 1.0 GB.
    QTest::newRow("used up") << 0LL << 1000000000LL << "Sie haben Ihr Datenlimit von 1.0 GB erreicht"
                             << rich("0.0", Red, "MB");
    QTest::newRow("no quota at all") << -1LL << -1LL << "Sie haben Ihr Datenlimit von 0.0 MB erreicht"
                                     << rich("0.0", Red, "MB");
    // No bought amount still gives the "left" wording; 400,000,000 bytes is under the threshold,
    // so the limit is red.
    QTest::newRow("quota, none bought") << 400000000LL << -1LL
                                        << QString::fromUtf8(
                                               "Ihr Abonnement ist aktiv<br>Sie haben noch 400.0 MB Daten übrig")
                                        << rich("400.0", Red, "MB");
}

void tst_SubscriptionTexts::metered()
{
    QFETCH(qlonglong, remaining);
    QFETCH(qlonglong, initial);
    QFETCH(QString, expiration);
    QFETCH(QString, limit);

    SubscriptionPointer subscription(new MeteredSubscription("quota", "metered", remaining, initial));
    const SubscriptionLocalizationHelper helper(subscription);
    // The test drops its own pointer before the checks, and they still expect full results from
    // the helper.
    subscription.reset();

    QCOMPARE(helper.expirationTitle(), QStringLiteral("Verbleibende Daten: "));
    QCOMPARE(helper.expirationString(), expiration);
    QCOMPARE(helper.limit(), limit);
    // Metered subscriptions have no date form, so the "with days" string stays null whatever the
    // pattern.
    QVERIFY(helper.expirationStringWS(QStringLiteral("%1 %2")).isNull());
    QVERIFY(!helper.limitIsFarFromNow());
}

void tst_SubscriptionTexts::unlimited_data()
{
    QTest::addColumn<double>("leftDays");
    QTest::addColumn<int>("daysBeforeStart");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expiration");
    QTest::addColumn<QString>("withDays");
    QTest::addColumn<bool>("far");

    const QString renews = QString::fromUtf8("Verlängert sich am ");
    const QString expires = QString::fromUtf8("Ihr Abonnement läuft ab am<br>");
    // 3.2 days is 276,480 seconds, so the end falls on 4 February; the bold date pads the day
    // ("04."), while the pattern form shows "4." and the days rounded up to 4.
    QTest::newRow("3.2 days left") << 3.2 << 0 << m_now.addSecs(qint64(3.2 * 86400)) << renews
                                   << expires + bold("04. Februar 2027") << "4. Februar 2027|4" << false;
    // An end one day before now gives the expired title and wording, dated 31 January with 0 days.
    QTest::newRow("expired") << 0.0 << 0 << m_now.addDays(-1) << "Abgelaufen am "
                             << "Ihr Abonnement ist abgelaufen am<br>" + bold("31. Januar 2027") << "31. Januar 2027|0"
                             << false;
    // A positive daysBeforeStart wins over the end date in the wording; 32 days after 1 February
    // 2027 is 5 March, and the pattern form still shows leftDays, 30.
    QTest::newRow("starts in 2 days") << 30.0 << 2 << m_now.addDays(32) << "Abgelaufen am "
                                      << "Ihr Abonnement beginnt in 2 Tag(en)"
                                      << "5. März 2027|30" << false;
    // 365 days ahead is not yet "far"; the next row, 366, is the first that is.
    QTest::newRow("365 days ahead") << 365.0 << 0 << m_now.addDays(365) << renews << expires + bold("01. Februar 2028")
                                    << "1. Februar 2028|365" << false;
    QTest::newRow("366 days ahead") << 366.0 << 0 << m_now.addDays(366) << renews << expires + bold("02. Februar 2028")
                                    << "2. Februar 2028|366" << true;
    // A null end date gives an empty date inside the bold markup and before the '|'.
    QTest::newRow("no end date") << 5.0 << 0 << QDateTime() << renews << expires + bold(QString()) << "|5" << false;
}

void tst_SubscriptionTexts::unlimited()
{
    QFETCH(double, leftDays);
    QFETCH(int, daysBeforeStart);
    QFETCH(QDateTime, end);
    QFETCH(QString, title);
    QFETCH(QString, expiration);
    QFETCH(QString, withDays);
    QFETCH(bool, far);

    // Starts 30 days before now; the fields between the end date and leftDays are fixed for every
    // row.
    const UnlimitedSubscription subscription("period", "unlimited", m_now.addDays(-30), end, 400, float(leftDays),
                                             daysBeforeStart);
    const SubscriptionLocalizationHelper helper(&subscription);

    QCOMPARE(helper.expirationTitle(), title);
    QCOMPARE(helper.expirationString(), expiration);
    QCOMPARE(helper.expirationStringWS(QStringLiteral("%1|%2")), withDays);
    QCOMPARE(helper.limitIsFarFromNow(), far);
}

void tst_SubscriptionTexts::withoutWords_data()
{
    QTest::addColumn<SubscriptionPointer>("subscription");
    QTest::addColumn<QString>("log");

    // The message quotes the value type() returns.
    QTest::newRow("unknown type")
        << SubscriptionPointer(new OtherSubscription)
        << "ERROR SubscriptionLocalizationHelper not implemented yet for \"7\" subscription type.";
    QTest::newRow("null") << SubscriptionPointer()
                          << "ERROR SubscriptionLocalizationHelper made without a subscription.";
}

void tst_SubscriptionTexts::withoutWords()
{
    QFETCH(SubscriptionPointer, subscription);
    QFETCH(QString, log);

    // Registered before construction because the helper logs the critical message while it is
    // built; an unexpected or missing message fails the test.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(log));
    const SubscriptionLocalizationHelper helper(subscription);

    QCOMPARE(helper.expirationTitle(), QString());
    QCOMPARE(helper.expirationString(), QString());
    QCOMPARE(helper.expirationStringWS(QStringLiteral("%1 %2")), QString());
    QCOMPARE(helper.limit(), QString());
    QVERIFY(!helper.limitIsFarFromNow());
}

void tst_SubscriptionTexts::copyright_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<QString>("shown");

    // A pinned year before 2012 still shows 2012; from 2012 on the shown year follows the clock.
    QTest::newRow("clock set back") << 2009 << "2012";
    QTest::newRow("2012") << 2012 << "2012";
    QTest::newRow("later") << 2031 << "2031";
}

void tst_SubscriptionTexts::copyright()
{
    QFETCH(int, year);
    QFETCH(QString, shown);

    // Moves the clock away from m_now; cleanup puts it back for the next test.
    Clock::pin(QDateTime(QDate(year, 6, 1), QTime(12, 0)));
    QCOMPARE(AboutCopyrigh(), "Copyright &copy; " + shown + " The Ozmira Authors. Alle Rechte vorbehalten.");
}

void tst_SubscriptionTexts::sharedTexts()
{
    const QString welcome = WelcomeWelcomeText();
    // The expected texts are in English although the German catalogue is installed.
    QVERIFY(welcome.startsWith("All public WiFi hotspots are unsecured.<p>Use <nobr>" + gApplicationNameUI
                               + "&trade;</nobr> VPN"));
    QCOMPARE(welcome.count(gApplicationNameUI + "&trade;"), 2);
    // The expired footer is expected to be the very same text as the welcome text.
    QCOMPARE(WelcomeExpiredFooter(), welcome);
    QVERIFY(WelcomeExpiredFooter2().startsWith("<p>Without " + gApplicationNameUI + ", your personal information"));
    QVERIFY(WelcomeSeeGuide().contains("<a href=\"link:QuickStart\">"));
    QVERIFY(QustomerSupportSupport().endsWith("via email 8AM to 12AM EST Monday through Friday."));
    // A leftover '%' would mean an argument placeholder was never filled in.
    for (const QString& text : {welcome, WelcomeExpiredFooter2(), QustomerSupportSupport()})
        QVERIFY(!text.contains(QLatin1Char('%')));
}

QTEST_GUILESS_MAIN(tst_SubscriptionTexts)
#include "tst_SubscriptionTexts.moc"
