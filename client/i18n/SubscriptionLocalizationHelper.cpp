/*
 * Turns a subscription into interface texts through a helper picked by its type. makeHelper checks
 * the type code and then the dynamic type, and builds either a date-based helper holding a copy of
 * an unlimited subscription or a data-based one holding two clamped byte counts. With no
 * subscription or an unsupported type, pvt stays null and every public method returns an empty
 * string or false. Dates are formatted with the default QLocale, so they follow the interface
 * language set by I18n.
 */
#include "client/i18n/SubscriptionLocalizationHelper.h"

#include "client/api/Clock.h"
#include "client/i18n/SharedTexts.h"

#include "client/api/account/MeteredSubscription.h"
#include "client/api/account/UnlimitedSubscription.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 SecondsInDay = 24 * 60 * 60;
// An end this many days ahead is too far for the expiry line.
constexpr qint64 FarDays = 366;

class UnlimitedSubscriptionLocalizationHelper : public SubscriptionLocalizationHelperPvt
{
public:
    explicit UnlimitedSubscriptionLocalizationHelper(const UnlimitedSubscription& subscription)
        : subscription(subscription)
    {}

    // An expired subscription gets the past-tense title; every other state gets the renewal title.
    QString expirationTitle() const override { return subscription.isExpired() ? tr("Expired on ") : tr("Renews on "); }

    QString expirationString() const override
    {
        // A start still one or more days away takes precedence over the expiry text.
        if (subscription.daysBeforeStart() >= 1)
            return tr("Your subscription activates after %1 day(s)").arg(subscription.daysBeforeStart());
        // Zero or negative days left count as expired; the date comes from limit(), so it is set
        // in bold.
        return (subscription.leftDays() <= 0 ? tr("Your subscription has expired on<br>")
                                             : tr("Your subscription expires on<br>"))
            + limit();
    }

    QString expirationStringWS(const QString& format) const override
    {
        // Bounded before it becomes an integer: the service's number is a float.
        const double days = qBound(-1e9, std::ceil(double(subscription.leftDays())), 1e9);
        // Example: 2.3 days left become 3, and -0.5 becomes 0; the bound keeps the conversion to
        // qint64 defined. The format receives the date as %1 and the day count as %2.
        return format.arg(endDate(tr("MMMM d, yyyy")), QString::number(qint64(days)));
    }

    QString limit() const override
    {
        // The pattern goes through tr so a catalogue can reorder it; it uses a two-digit day,
        // unlike the "d" pattern in expirationStringWS.
        return QStringLiteral("<span style=\"font-family: KievitOT-Book, Kievit OT; font-weight: bold;\">%1</span>")
            .arg(endDate(tr("MMMM dd, yyyy")));
    }

    bool limitIsFarFromNow() const override
    {
        const QDateTime end = subscription.notAfter();
        // Whole days by integer division: an end 400 days ahead gives true, one 365 days and 23
        // hours ahead gives 365 and false, and a past end is negative and gives false.
        return end.isValid() && Clock::now().secsTo(end) / SecondsInDay >= FarDays;
    }

private:
    // Every text of this helper is looked up in the "UnlimitedSubscription" context.
    static QString tr(const char* text) { return QCoreApplication::translate("UnlimitedSubscription", text); }

    // In local time and the interface language; empty without an end date.
    QString endDate(const QString& pattern) const
    {
        const QDateTime end = subscription.notAfter();
        return end.isValid() ? QLocale().toString(end.toLocalTime(), pattern) : QString();
    }

    // Held by value, so the helper does not depend on the caller's object staying alive.
    const UnlimitedSubscription subscription;
};

class MeteredSubscriptionLocalizationHelper : public SubscriptionLocalizationHelperPvt
{
public:
    // "None" (-1) counts as nothing left and nothing bought.
    explicit MeteredSubscriptionLocalizationHelper(const MeteredSubscription& subscription)
        : remaining(std::max<qint64>(subscription.quota(), 0))
        , initial(std::max<qint64>(subscription.initialQuota(), 0))
    {}

    QString expirationTitle() const override { return tr("Data Remaining: "); }

    QString expirationString() const override
    {
        // Nothing left, including a clamped "None", reports the limit as reached, using the bought
        // amount.
        if (remaining < 1)
            return tr("You have reached data limit of %1").arg(trafficInBytesToText(initial, false));
        // Example: 10 GB bought and 4 GB left give "You have used 6.0 GB of 10.0 GB". When nothing
        // more was bought than is left, for example 0 bought, only the amount left is shown.
        if (initial > remaining) {
            return tr("Your subscription is active<br>You have used %1 of %2")
                .arg(trafficInBytesToText(initial - remaining, false), trafficInBytesToText(initial, false));
        }
        return tr("Your subscription is active<br>You have %1 of data left")
            .arg(trafficInBytesToText(remaining, false));
    }

    QString expirationStringWS(const QString&) const override { return QString(); }
    // The rich-text form, so the amount left is coloured by trafficInBytesToText's threshold.
    QString limit() const override { return trafficInBytesToText(remaining, true); }
    bool limitIsFarFromNow() const override { return false; }

private:
    static QString tr(const char* text) { return QCoreApplication::translate("MeteredSubscription", text); }

    const qint64 remaining;
    const qint64 initial;
};

// Both the type code and the dynamic type must agree; a code that matches but fails the cast falls
// through to the error below.
std::unique_ptr<SubscriptionLocalizationHelperPvt> makeHelper(const Subscription* subscription)
{
    if (!subscription) {
        qCritical() << "ERROR SubscriptionLocalizationHelper made without a subscription.";
        return nullptr;
    }
    const int type = subscription->type();
    if (type == MeteredSubscription::Type) {
        if (auto metered = dynamic_cast<const MeteredSubscription*>(subscription))
            return std::make_unique<MeteredSubscriptionLocalizationHelper>(*metered);
    } else if (type == UnlimitedSubscription::Type) {
        if (auto unlimited = dynamic_cast<const UnlimitedSubscription*>(subscription))
            return std::make_unique<UnlimitedSubscriptionLocalizationHelper>(*unlimited);
    }
    qCritical("ERROR SubscriptionLocalizationHelper not implemented yet for \"%d\" subscription type.", type);
    return nullptr;
}

} // namespace

SubscriptionLocalizationHelper::SubscriptionLocalizationHelper(const Subscription* subscription)
    : pvt(makeHelper(subscription))
{}

SubscriptionLocalizationHelper::SubscriptionLocalizationHelper(const SubscriptionPointer& subscription)
    : SubscriptionLocalizationHelper(subscription.data())
{}

SubscriptionLocalizationHelper::~SubscriptionLocalizationHelper() = default;

QString SubscriptionLocalizationHelper::expirationTitle() const
{
    // Without a helper, every text is empty and limitIsFarFromNow is false.
    return pvt ? pvt->expirationTitle() : QString();
}

QString SubscriptionLocalizationHelper::expirationString() const
{
    return pvt ? pvt->expirationString() : QString();
}

QString SubscriptionLocalizationHelper::expirationStringWS(const QString& format) const
{
    return pvt ? pvt->expirationStringWS(format) : QString();
}

QString SubscriptionLocalizationHelper::limit() const
{
    return pvt ? pvt->limit() : QString();
}

bool SubscriptionLocalizationHelper::limitIsFarFromNow() const
{
    return pvt && pvt->limitIsFarFromNow();
}
