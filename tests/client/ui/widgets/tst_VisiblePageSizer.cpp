// QOZMStackedWidget and QOZMTabWidget take the height of the page on show.
#include "client/ui/widgets/QOZMLabel.h"
#include "client/ui/widgets/QOZMStackedWidget.h"
#include "client/ui/widgets/QOZMTabWidget.h"
#include "tests/client/ui/UiTestKit.h"

#include <QTest>
#include <QVBoxLayout>

namespace {

// A page whose only content is a fixed-height spacer 10 wide, with no margins and a Fixed vertical
// policy, so its hint height is exactly `height`; the widget that takes the page owns it.
QWidget* pageOfHeight(int height)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacerItem(new QSpacerItem(10, height, QSizePolicy::Minimum, QSizePolicy::Fixed));
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return page;
}

// Builds a window around a stack of a 400 page and a 40 page, shows it with the tall page current,
// switches to the small one and returns the stack's height hint; the window and its children are
// deleted on return.
int heightAfterSwitch(bool adjust)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* container = new QOZMStackedWidget;
    container->setAdjustSizeToVisibleChild(adjust);
    container->addWidget(pageOfHeight(400));
    container->addWidget(pageOfHeight(40));
    layout->addWidget(container);
    window.show();
    container->setCurrentIndex(1);
    return container->sizeHint().height();
}

} // namespace

class tst_VisiblePageSizer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiTestKit::prepare(); }

    void followsTheSmallPage()
    {
        // With the adjustment on, the hint follows the 40 page, and 100 leaves room for frames and
        // margins; with it off, the hint still covers the 400 page.
        QVERIFY(heightAfterSwitch(true) < 100);
        QVERIFY(heightAfterSwitch(false) >= 400);
    }

    // QTabWidget sizes itself from its pages' hints alone; what the tab widget
    // shares is the policy of its hidden pages, which a layout around it reads.
    void tabPagesAreSizedAlike()
    {
        QOZMTabWidget tabs;
        QWidget* first = pageOfHeight(400);
        QWidget* second = pageOfHeight(40);
        tabs.addTab(first, "one");
        tabs.addTab(second, "two");
        tabs.show();
        // After show, only the current tab's page keeps its own Fixed policy and the hidden one is
        // Ignored; switching tabs swaps them.
        QCOMPARE(first->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(second->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
        tabs.setCurrentIndex(1);
        QCOMPARE(first->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
        QCOMPARE(second->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }

    void pagePoliciesComeBack()
    {
        QOZMStackedWidget stack;
        QWidget* tall = pageOfHeight(400);
        QWidget* small = pageOfHeight(40);
        stack.addWidget(tall);
        stack.addWidget(small);
        // Even before show, the tall page, which is current then, reads Ignored; show gives the
        // current page its Fixed back.
        QCOMPARE(tall->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
        stack.show();
        QCOMPARE(tall->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(small->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
        // This is set before the switch, but the expectations below show it taking effect only
        // once the adjustment is turned off.
        stack.setCurrentWidgetSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
        stack.setCurrentIndex(1);
        QCOMPARE(tall->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
        // Turning the adjustment off gives the hidden tall page the policy passed above, while the
        // current small page keeps its own Fixed; after that, switching away no longer makes the
        // small page Ignored.
        stack.setAdjustSizeToVisibleChild(false);
        QCOMPARE(tall->sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
        QCOMPARE(small->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        stack.setCurrentIndex(0);
        QCOMPARE(small->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }

    void shownPageRefitsItsLabels()
    {
        QOZMStackedWidget stack;
        stack.addWidget(pageOfHeight(40));
        auto* page = new QWidget;
        auto* label = new QOZMLabel(page);
        label->setWordWrap(true);
        label->setText("short");
        // The label starts with the Label control type, so the change to DefaultType after its
        // page is shown can be seen.
        label->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::Label));
        QCOMPARE(label->sizePolicy().controlType(), QSizePolicy::Label);
        stack.addWidget(page);
        stack.show();
        stack.setCurrentIndex(1);
        QCOMPARE(label->sizePolicy().controlType(), QSizePolicy::DefaultType);
    }
};

QTEST_MAIN(tst_VisiblePageSizer)
#include "tst_VisiblePageSizer.moc"
