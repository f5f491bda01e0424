// The window test bench itself: what it sees of a real window, and that a Qt
// warning turns into a failure.
#include "tests/support/QtWarningsFail.h"
#include "tests/support/WindowShot.h"
#include "tests/support/WindowTexts.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

// Each window here is built at a fixed geometry, shown and grabbed by WindowShot, so these tests
// need a screen to grab from.
class tst_UiBench : public QObject
{
    Q_OBJECT

private slots:
    // Installed before the first test function, so every test below runs under it;
    // qtWarningFailsTheTest and provokedWarningDoesNot check what it does.
    void initTestCase() { QtWarningsFail::install(); }

    void seesNamedWidgetsWhereTheyAre()
    {
        QWidget window;
        window.setStyleSheet("background: white;");
        auto* label = new QLabel("bench", &window);
        label->setObjectName("badge");
        label->setStyleSheet("background: #7ab843; color: black;");
        label->setGeometry(40, 30, 120, 50);
        window.resize(300, 200);
        window.move(100, 80);
        window.show();

        const WindowShot shot(&window);
        // Black on #7ab843 has a contrast of about 9.6:1, so the label's text passes WindowTexts
        // as well as the widget checks.
        QCOMPARE(shot.check({"badge"}), QString());
        QCOMPARE(shot.rectOf("badge"), QRect(40, 30, 120, 50));
        // (42,32) lies two pixels inside the badge, clear of its text; (10,10) lies on the white
        // window outside it.
        QCOMPARE(shot.colourAt({42, 32}), QColor("#7ab843"));
        QCOMPARE(shot.colourAt({10, 10}), QColor(Qt::white));
        const QString path = shot.save();
        QVERIFY(path.endsWith("/screenshots/tst_UiBench-seesNamedWidgetsWhereTheyAre.png"));
        // The saved picture is expected at the window's own 300x200, so the grabbed frame holds no
        // decoration here.
        QCOMPARE(QImage(path).size(), QSize(300, 200));
    }

    void reportsWhatIsWrong_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("problem");
        // An empty name asks for no widget, so only the picture itself is judged.
        QTest::newRow("one colour") << QString() << "the window is one colour";
        QTest::newRow("no such widget") << "missing"
                                        << "missing is not a visible widget of the window";
        QTest::newRow("hidden widget") << "hidden"
                                       << "hidden is not a visible widget of the window";
        QTest::newRow("blank widget") << "blank"
                                      << "blank shows nothing but one colour";
        QTest::newRow("outside") << "outside"
                                 << "outside at (250,150 100x100) lies outside the window";
    }
    void reportsWhatIsWrong()
    {
        QFETCH(QString, wanted);
        QFETCH(QString, problem);
        QWidget window;
        // The selector makes every child white as well, so blank paints white on white and shows
        // one colour.
        window.setStyleSheet("QWidget { background: white; }");
        window.resize(300, 200);
        auto* hidden = new QLabel("x", &window);
        hidden->setObjectName("hidden");
        hidden->hide();
        auto* blank = new QWidget(&window);
        blank->setObjectName("blank");
        blank->setGeometry(10, 10, 20, 20);
        auto* outside = new QLabel("far", &window);
        outside->setObjectName("outside");
        outside->setGeometry(250, 150, 100, 100);
        outside->setStyleSheet("background: red;");
        // Only the one-colour row hides the red label; in the other rows it keeps the window from
        // being one colour, so the check goes on to the named widget.
        if (wanted.isEmpty())
            outside->hide();
        window.show();

        const WindowShot shot(&window);
        QCOMPARE(shot.check(wanted.isEmpty() ? QStringList() : QStringList{wanted}), problem);
    }

    void contrastRatios_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << QColor("#44C3E6") << QColor("#44C3E6") << 1.0;
        // #F8F8F8 has a relative luminance near 0.939, so (1 + 0.05) / (0.939 + 0.05) rounds to
        // 1.06.
        QTest::newRow("white on near white") << QColor(Qt::white) << QColor("#F8F8F8") << 1.06;
        // #6D6F71 comes to about 0.158, which gives (0.939 + 0.05) / (0.158 + 0.05) = 4.75, just
        // above the 4.5 minimum.
        QTest::newRow("grey on light grey") << QColor("#6D6F71") << QColor("#F8F8F8") << 4.75;
    }
    void contrastRatios()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        QFETCH(double, ratio);
        // The ratio is rounded to two decimals because the table holds rounded values; the next
        // line shows that the order of the two colours does not matter.
        QCOMPARE(qRound(WindowTexts::contrast(text, background) * 100) / 100.0, ratio);
        QCOMPARE(WindowTexts::contrast(background, text), WindowTexts::contrast(text, background));
    }

    // What a person could not read, seen in the picture of one widget in a window.
    void findsTextsHardToRead_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("problem");
        // Dark grey on near white is well above the minimum, so in the rows that use it only the
        // property under test can fail.
        const QString plain = "color: #202020; background: #F8F8F8;";
        QTest::newRow("readable") << "label"
                                  << "Your subscription has ended." << plain << 300 << "";
        QTest::newRow("white on near white") << "label"
                                             << "Your subscription has ended."
                                             << "color: white; background: #F8F8F8;" << 300
                                             << "shown \"Your subscription has ended.\" is hard to read: #FFFFFF on "
                                                "#F8F8F8 has a contrast of 1.06:1, less than 4.5:1";
        // Only the start of the message is matched, leaving out the ratio; white is the text's
        // ink, and the pale blue is the colour most of the button shows.
        QTest::newRow("white on pale blue") << "button"
                                            << "Continue"
                                            << "QPushButton { color: white; background: #44C3E6; border: none; } "
                                               "QPushButton:disabled { color: #DDDDDD; }"
                                            << 150 << "is hard to read: #FFFFFF on #44C3E6";
        // A 60-pixel label cannot hold this line unwrapped, so its size hint is wider than its
        // room plus the one pixel allowed.
        QTest::newRow("cut at its edge") << "label"
                                         << "Activating the secure connection" << plain << 60
                                         << "shown \"Activating the secure connection\" is cut: it needs";
        // The 20-pixel padding on each side leaves the button's contents less room than
        // "Connectivity Test" takes in a 90-pixel button.
        QTest::newRow("button text cut") << "button"
                                         << "Connectivity Test"
                                         << "QPushButton { color: white; background: #0A6E8F; padding: 0 20px; } "
                                            "QPushButton:disabled { color: #999999; }"
                                         << 90 << "shown \"Connectivity Test\" is cut";
        // The face named by the sheet at regular weight is a bold problem, and it is found before
        // any problem of the text itself.
        QTest::newRow("bold face, regular weight") << "label"
                                                   << "Secure" << plain + " font-family: \"KievitComp-Bold\";" << 300
                                                   << "shown names the face KievitComp-Bold but is not bold";
        QTest::newRow("bold face, bold weight")
            << "label"
            << "Secure" << plain + " font-family: \"KievitComp-Bold\"; font-weight: bold;" << 300 << "";
        // No sheet names the face here, so allInBoldFace reads it from the span and resolves the
        // span's weight against the label's regular font.
        QTest::newRow("rich headline in the bold face")
            << "label"
            << "<span style=\"font-size: 30px; font-family: KievitComp-Bold;\">Secure</span>" << plain << 300
            << "shown names the face KievitComp-Bold but is not bold";
        // The sheet's bold weight becomes the label's font, which the span's format resolves
        // against, so the text is drawn bold.
        QTest::newRow("rich headline made bold by its sheet")
            << "label"
            << "<span style=\"font-size: 30px; font-family: KievitComp-Bold;\">Secure</span>"
            << plain + " font-weight: bold;" << 300 << "";
        // Without a :disabled rule, the two grabs of the button match.
        QTest::newRow("disabled looks enabled") << "button"
                                                << "Continue"
                                                << "QPushButton { color: white; background: #0A6E8F; border: none; }"
                                                << 150 << "shown \"Continue\" looks the same enabled and disabled";
        QTest::newRow("disabled looks disabled") << "button"
                                                 << "Continue"
                                                 << "QPushButton { color: white; background: #0A6E8F; border: none; } "
                                                    "QPushButton:disabled { background: #E4E4E4; color: #A7A9AC; }"
                                                 << 150 << "";
    }
    void findsTextsHardToRead()
    {
        QFETCH(QString, widget);
        QFETCH(QString, text);
        QFETCH(QString, style);
        QFETCH(int, width);
        QFETCH(QString, problem);
        QWidget window;
        window.setStyleSheet("background: white;");
        // The casts give both arms of the conditional one type.
        QWidget* shown = widget == "button" ? static_cast<QWidget*>(new QPushButton(text, &window))
                                            : static_cast<QWidget*>(new QLabel(text, &window));
        shown->setObjectName("shown");
        shown->setStyleSheet(style);
        shown->setGeometry(20, 20, width, 60);
        window.resize(400, 120);
        window.move(100, 80);
        window.show();

        const WindowShot shot(&window);
        if (problem.isEmpty())
            QCOMPARE(shot.check({"shown"}), QString());
        else
            QVERIFY2(shot.check({"shown"}).contains(problem), qPrintable(shot.check({"shown"})));
    }

    void findsTabCaptionsCut()
    {
        QWidget window;
        auto* tabs = new QTabWidget(&window);
        tabs->setObjectName("tabs");
        // Four captions need more than the 200 pixels the bar has, so its size hint is wider than
        // its visible rectangle.
        for (const char* caption : {"Online Help", "Customer Support", "Connectivity Test", "Feedback"})
            tabs->addTab(new QWidget, caption);
        tabs->tabBar()->setObjectName("bar");
        tabs->setGeometry(0, 0, 200, 100);
        window.resize(200, 100);
        window.show();

        const WindowShot shot(&window);
        QVERIFY2(shot.check().startsWith("the tab captions of bar are cut"), qPrintable(shot.check()));
        // Widened to exactly its size hint, the bar passes, since only a hint wider than the
        // visible width is reported.
        tabs->resize(tabs->tabBar()->sizeHint().width(), 100);
        window.resize(tabs->size());
        // A new shot is needed because a WindowShot keeps the picture it grabbed at its
        // construction.
        const WindowShot wide(&window);
        QCOMPARE(wide.check(), QString());
    }

    void qtWarningFailsTheTest()
    {
        // QEXPECT_FAIL with Continue marks the failure this warning should bring as an expected
        // one, and its message states the rule under test.
        QEXPECT_FAIL("", "a Qt warning is a failure of the test that provoked it", Continue);
        qWarning("QPainter::begin: Paint device returned engine == 0, type: 2");
    }

    void provokedWarningDoesNot()
    {
        // Announced beforehand with its type and text, the warning that follows is not meant to
        // fail the test.
        QtWarningsFail::expect(QtWarningMsg, "provoked on purpose");
        qWarning("provoked on purpose");
    }
};

QTEST_MAIN(tst_UiBench)
#include "tst_UiBench.moc"
