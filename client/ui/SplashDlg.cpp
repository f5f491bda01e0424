/*
 * Shows a wait dialog. Its constructor builds a stretch-topped column of title, progress bar, text
 * and a styled Cancel panel. display() fills both texts, enables Cancel again, calls
 * hMainHelp.dock(this) and then runs the base display. The bar either follows progress() or, while
 * runProgressBar(true) keeps the timer going, climbs through loopProgressBar. Cancel emits cancel
 * and closes; reject() emits it only when the dialog is cancellable.
 */
#include "client/ui/SplashDlg.h"

#include "client/ui/help/MainHelpTab.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// At 50 ms a tick, a lap of 0 to 99 plus the resetting tick takes 101 ticks, about five seconds.
constexpr int LoopIntervalMs = 50;
constexpr int LoopLastStep = 99;

// The #SplashDlg and #buttonPanel selectors match the object names set in the constructor, so
// renaming either widget drops its background rule.
const char* const FormStyle = R"(
#SplashDlg { background: #F8F8F8; }
QLabel { color: #6D6F71; font-size: 14px; font-family: "KievitComp"; }
QProgressBar { background: white; border: 1px solid #77B542; border-radius: 6px; padding: 2px; }
QProgressBar::chunk { background: #77B542; border-radius: 3px; }
#buttonPanel { background: white; border-top: 1px solid #DBDBDB; }
QPushButton { min-width: 125px; max-width: 125px; font-size: 14px; font-family: "KievitComp"; background-color: #DDDCE1; color: #4D4F51; border: none; border-bottom: 2px solid #C7C7C7; border-radius: 4px; padding: 6px 0; }
QPushButton:hover, QPushButton:focus { background-color: #E8E6E7; }
QPushButton:pressed { background-color: #BBBBBB; border-top: 2px solid #A1A1A1; border-bottom: none; }
QPushButton:disabled { background-color: #EEEEEE; color: #A7A9AC; border-bottom-color: #E2E2E2; }
)";

} // namespace

SplashDlg::SplashDlg(bool cancellable, bool showProgress, QWidget* parent)
    : OZDialog(parent)
    , cancellable(cancellable)
    , loopTimer(new QTimer(this))
    , titleLabel(new QLabel(this))
    , progressBar(new QProgressBar(this))
    , contentLabel(new QLabel(this))
    , cancelButton(new QPushButton(this))
{
    setObjectName(QStringLiteral("SplashDlg"));
    resize(300, 259);
    setStyleSheet(QLatin1String(FormStyle));

    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setAlignment(Qt::AlignCenter);
    // The label's own sheet sets its colour and bold face over the dialog-wide QLabel rule.
    titleLabel->setStyleSheet(
        QStringLiteral("color: #6D6F71; font-size: 16px; font-family: \"KievitComp-Bold\"; font-weight: bold;"));
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setFixedSize(300, 15);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    contentLabel->setObjectName(QStringLiteral("contentLabel"));
    contentLabel->setAlignment(Qt::AlignCenter);
    contentLabel->setWordWrap(true);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));

    auto* buttonPanel = new QWidget(this);
    buttonPanel->setObjectName(QStringLiteral("buttonPanel"));
    // A plain QWidget paints no style-sheet background without this attribute, so the white panel
    // and its top border need it.
    buttonPanel->setAttribute(Qt::WA_StyledBackground);
    auto* horizontalLayout = new QHBoxLayout(buttonPanel);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(20);
    horizontalLayout->setContentsMargins(20, 20, 20, 20);
    horizontalLayout->addWidget(cancelButton);

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(20);
    // With no side margins, the bar's fixed 300 px width spans the whole 300 px wide dialog set
    // above.
    verticalLayout->setContentsMargins(0, 20, 0, 0);
    verticalLayout->addStretch();
    verticalLayout->addWidget(titleLabel);
    verticalLayout->addWidget(progressBar, 0, Qt::AlignHCenter);
    verticalLayout->addWidget(contentLabel);
    verticalLayout->addWidget(buttonPanel);

    retranslate();
    // Visibility is set once here: a non-cancellable dialog never shows Cancel, and a hidden bar
    // still takes progress() values.
    cancelButton->setVisible(cancellable);
    progressBar->setVisible(showProgress);
    connect(loopTimer, &QTimer::timeout, this, &SplashDlg::loopProgressBar);
    connect(cancelButton, &QPushButton::clicked, this, &SplashDlg::on_cancelButton_clicked);
}

void SplashDlg::display(const QString& title, const QString& text)
{
    contentLabel->setText(text);
    titleLabel->setText(title);
    // A click disables Cancel, so each display enables it again for the new operation.
    cancelButton->setEnabled(true);
    hMainHelp.dock(this);
    OZDialog::display();
}

void SplashDlg::runProgressBar(bool run)
{
    // Stopping keeps loopStep, so a restart continues from the last value rather than from 0.
    if (run)
        loopTimer->start(LoopIntervalMs);
    else
        loopTimer->stop();
}

void SplashDlg::progress(int value)
{
    progressBar->setValue(value);
}

void SplashDlg::loopProgressBar()
{
    // One tick at the end holds the full bar before it starts again.
    if (loopStep <= LoopLastStep) {
        progressBar->setValue(loopStep);
        ++loopStep;
    } else {
        loopStep = 0;
    }
}

void SplashDlg::on_cancelButton_clicked()
{
    // Disabled first, so a further click does nothing while the operation winds down.
    cancelButton->setEnabled(false);
    hMainHelp.restoreTab();
    emit cancel();
    close();
}

void SplashDlg::reject()
{
    // The bar empties on every reject; a non-cancellable dialog returns without QDialog::reject,
    // so it stays open and emits nothing.
    progressBar->setValue(0);
    if (!cancellable)
        return;
    emit cancel();
    QDialog::reject();
}

void SplashDlg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // The base's activation handling is for dialogs of their own, which a docked one is not.
    QDialog::changeEvent(event);
}

void SplashDlg::retranslate()
{
    // Only the button's text belongs to the dialog; the title and content keep the strings
    // display() was given.
    cancelButton->setText(tr("Cancel"));
}
