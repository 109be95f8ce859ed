// The fading page stacks: the overlay, its 333 ms time line driven by hand,
// the named switches and switches that must not run; the result tiles.
#include "widgets/stackedwidget.h"

#include <QFrame>
#include <QTest>
#include <functional>
#include <memory>

using namespace veska;

namespace {

// Makes a page that fills itself with one colour, so a single pixel tells which page is seen.
// Without autoFillBackground a child widget would not paint its palette's window colour. The page
// has no parent until a stack takes it.
QWidget *colouredPage(const QColor &colour)
{
    auto *page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, colour);
    page->setPalette(pal);
    return page;
}

// grab() also renders child widgets, so an overlay lying on the page takes part in the colour.
QColor centreOf(QWidget *w)
{
    const QImage img = w->grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

// Counts the paint events of the widget it is installed on. It returns false so that the widget
// still gets and handles each of them.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A stack shown on screen with a red page 0 and a blue page 1.
struct ShownStack {
    mainStackedWidget stack;
    // The first page added to an empty stack becomes the current one, so the stack starts on red.
    // Tests still wait for the window to be exposed before they switch.
    ShownStack()
    {
        stack.addWidget(colouredPage(Qt::red));
        stack.addWidget(colouredPage(Qt::blue));
        stack.resize(200, 120);
        stack.show();
    }
};

using Make = std::function<std::pair<FadingStackedWidget *, std::function<void()>>()>;

// Supplies the four frames that the tiles restyle. Tiles are numbered from 1, so tile n belongs to
// frames[n - 1], and n must lie in 1 to 4.
class Owner : public resultsTileOwner {
public:
    QFrame frames[4];
    // The method is const but has to hand out a frame that can be changed, hence the cast.
    QWidget *resultsInnerFrame(int n) const override { return const_cast<QFrame *>(&frames[n - 1]); }
};

} // namespace

Q_DECLARE_METATYPE(Make)

class tst_stackedwidget : public QObject {
    Q_OBJECT

private slots:
    void fade_lasts333msAndFollowsTheTimeLine();
    void fade_firstFrameShowsOldPageOverNewOne();
    void fade_repaintsAtOnce();
    void fade_overlayClosesWhenTheTimeLineEnds();
    void fade_secondSwitchWhileFadingMakesSecondOverlay();
    void fade_samePageStillFades();
    void switch_toEmptyIndex_noOverlay();
    void switch_onEmptyStack_changesNothing();
    void switchRuns_data();
    void switchRuns();
    void namedSwitches_data();
    void namedSwitches();
    void stacks_margins();
    void resultTile_selection();
};

// Checks the overlay right after a switch, then steps the time line by hand, so the result does
// not depend on the speed of the machine.
void tst_stackedwidget::fade_lasts333msAndFollowsTheTimeLine()
{
    ShownStack s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.stack));
    s.stack.setInst1Page();
    QCOMPARE(s.stack.currentIndex(), 1);
    FaderWidget *fader = s.stack.fader_widget;
    QVERIFY(fader);
    // The overlay is a child of the page being shown, not of the stack, and covers exactly that
    // page.
    QCOMPARE(fader->parentWidget(), s.stack.widget(1));
    QCOMPARE(fader->geometry(), s.stack.widget(1)->rect());
    QCOMPARE(fader->old_pixmap.size(), s.stack.widget(1)->size());
    QCOMPARE(fader->timeline->duration(), 333);
    QCOMPARE(fader->timeline->state(), QTimeLine::Running);
    QCOMPARE(fader->pixmap_opacity, 1.0);

    // Paused, so that the running clock can't move the time between setting it and comparing the
    // opacity.
    fader->timeline->setPaused(true);
    for (int t : {0, 50, 166, 300, 332}) {
        fader->timeline->setCurrentTime(t);
        // The expected value comes from the time line's own curve, so the test holds for whatever
        // easing it uses: value 0 gives opacity 1, value 1 gives opacity 0.
        QCOMPARE(fader->pixmap_opacity, 1.0 - fader->timeline->valueForTime(t));
    }
    // One millisecond before the end the old page is still faintly there; it must not vanish
    // early.
    QVERIFY(fader->pixmap_opacity > 0.0);
}

void tst_stackedwidget::fade_firstFrameShowsOldPageOverNewOne()
{
    ShownStack s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.stack));
    s.stack.setInst1Page();
    FaderWidget *fader = s.stack.fader_widget;
    QVERIFY(fader);
    fader->timeline->setPaused(true);
    // At time 0 the opacity is 1, so the red snapshot hides the blue page although blue is already
    // current.
    fader->timeline->setCurrentTime(0);
    QCOMPARE(centreOf(&s.stack), QColor(Qt::red));

    // 333 / 2 gives 166 ms. The loose bound of 40 accepts any real mix of red and blue and rejects
    // either pure colour.
    fader->timeline->setCurrentTime(fader->timeline->duration() / 2);
    const QColor mid = centreOf(&s.stack);
    QVERIFY2(mid.red() > 40 && mid.blue() > 40, qPrintable(mid.name()));
}

// A frame must be painted inside animate() itself and not merely requested for later, so that the
// fade shows its steps even when the event loop is busy.
void tst_stackedwidget::fade_repaintsAtOnce()
{
    ShownStack s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.stack));
    s.stack.setInst1Page();
    FaderWidget *fader = s.stack.fader_widget;
    fader->timeline->setPaused(true);
    PaintCounter counter;
    fader->installEventFilter(&counter);
    // Called directly with a time line value: 0.25 leaves an opacity of 1 - 0.25 = 0.75.
    fader->animate(0.25);
    // No event loop ran: the frame was painted inside animate.
    QVERIFY(counter.paints >= 1);
    QCOMPARE(fader->pixmap_opacity, 0.75);
}

void tst_stackedwidget::fade_overlayClosesWhenTheTimeLineEnds()
{
    ShownStack s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.stack));
    s.stack.setInst1Page();
    // A QPointer turns null when the overlay is deleted, which lets the later checks tell deleted
    // from hidden.
    QPointer<FaderWidget> fader = s.stack.fader_widget;
    QVERIFY(fader->isVisible());
    // Setting the time to the full duration finishes the time line at once, with no waiting.
    fader->timeline->setCurrentTime(333);
    QVERIFY(!fader || !fader->isVisible());
    // The page-sized snapshot goes with the fade's end, before the delete.
    QVERIFY(!fader || fader->old_pixmap.isNull());
    // A deleteLater() is carried out by the event loop, which is not running here, so the pending
    // deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!fader);
    // The stack's own pointer must be cleared too, since later code may look at it after the fade.
    QVERIFY(!s.stack.fader_widget);
    QCOMPARE(centreOf(&s.stack), QColor(Qt::blue));
    QVERIFY(s.stack.widget(1)->findChildren<FaderWidget *>().isEmpty());
}

// Switching again during a fade starts an independent overlay on the other page. The stack then
// tracks the newer one, and the older one must still clean up after itself.
void tst_stackedwidget::fade_secondSwitchWhileFadingMakesSecondOverlay()
{
    ShownStack s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.stack));
    s.stack.setInst1Page();
    QPointer<FaderWidget> first = s.stack.fader_widget;
    // Held still, so that the first overlay can't finish before the test lets it.
    first->timeline->setPaused(true);
    s.stack.setHomePage();
    QPointer<FaderWidget> second = s.stack.fader_widget;
    QVERIFY(first && second && first != second);
    QCOMPARE(second->parentWidget(), s.stack.widget(0));

    // Each finishes on its own.
    first->timeline->setPaused(false);
    // Ends just the first fade. The second overlay sits on page 0 with a time line of its own and
    // has to stay visible.
    first->timeline->setCurrentTime(333);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QVERIFY(second && second->isVisible());
}

void tst_stackedwidget::fade_samePageStillFades()
{
    ShownStack s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.stack));
    // Page 0 is already current. An overlay object is still created, which keeps the switch's
    // timing as usual.
    s.stack.setHomePage();
    QVERIFY(s.stack.fader_widget);
    QCOMPARE(s.stack.currentIndex(), 0);
    QPointer<FaderWidget> fader = s.stack.fader_widget;
    // The snapshot would equal the page: none is taken and nothing is laid over it.
    QVERIFY(fader->old_pixmap.isNull());
    QVERIFY(!fader->isVisible());
    PaintCounter counter;
    fader->installEventFilter(&counter);
    fader->timeline->setPaused(true);
    fader->timeline->setCurrentTime(100);
    QCOMPARE(fader->pixmap_opacity, 1.0 - fader->timeline->valueForTime(100));
    // The opacity moved on with the time, yet a hidden overlay must not cost a single repaint.
    QCOMPARE(counter.paints, 0);
    QCOMPARE(centreOf(&s.stack), QColor(Qt::red));
    // It still ends with its time line and goes.
    fader->timeline->setPaused(false);
    fader->timeline->setCurrentTime(333);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!fader);
}

void tst_stackedwidget::switch_toEmptyIndex_noOverlay()
{
    ShownStack s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.stack));
    s.stack.setInst1Page();
    QPointer<FaderWidget> before = s.stack.fader_widget;
    // Asks for index 2 in a stack that holds 0 and 1. The refused switch has to leave the page and
    // the running fade as they were: same overlay, and no second one on the page.
    s.stack.setInst2Page();
    QCOMPARE(s.stack.currentIndex(), 1);
    QCOMPARE(s.stack.fader_widget.data(), before.data());
    QCOMPARE(s.stack.widget(1)->findChildren<FaderWidget *>().size(), 1);

    autodetectResultsWidget pager;
    pager.addWidget(colouredPage(Qt::white));
    pager.addWidget(colouredPage(Qt::white));
    pager.show();
    // The third screen is index 2, one past the last of the two pages.
    pager.setScreen3();
    QCOMPARE(pager.currentIndex(), 0);
    QVERIFY(!pager.fader_widget);
    pager.setCurrentIndex(-1);
    QCOMPARE(pager.currentIndex(), 0);
    QVERIFY(!pager.fader_widget);
    QWidget stranger;
    // A widget that is no page of the stack has no index in it, so this counts as a refused
    // switch.
    pager.setCurrentWidget(&stranger);
    QCOMPARE(pager.currentIndex(), 0);
    QVERIFY(!pager.fader_widget);
    // Switching by page fades like switching by index.
    pager.setCurrentWidget(pager.widget(1));
    QCOMPARE(pager.currentIndex(), 1);
    QVERIFY(pager.fader_widget);
}

// An empty stack has the current index -1, and named switches must leave it so without making an
// overlay.
void tst_stackedwidget::switch_onEmptyStack_changesNothing()
{
    mainStackedWidget stack;
    stack.show();
    stack.setHomePage();
    stack.setInst1Page();
    QCOMPARE(stack.currentIndex(), -1);
    QVERIFY(!stack.fader_widget);
    QCOMPARE(stack.numberOfWidgets, 0);
}

// A switch runs when the target lies in 0 to count - 1. The current index does not matter, so with
// two pages 1 to 1 runs and 0 to 2 does not.
void tst_stackedwidget::switchRuns_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("runs");
    QTest::newRow("to another page") << 2 << 0 << 1 << true;
    QTest::newRow("to the shown page") << 2 << 1 << 1 << true;
    QTest::newRow("past the last page") << 2 << 0 << 2 << false;
    QTest::newRow("negative index") << 2 << 0 << -1 << false;
    QTest::newRow("empty stack") << 0 << -1 << 0 << false;
}

void tst_stackedwidget::switchRuns()
{
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(int, target);
    QFETCH(bool, runs);
    // The namespace is needed: inside this class the plain name means the test method.
    QCOMPARE(veska::switchRuns(count, current, target), runs);
}

// One row for each named switch with the index it must lead to. The tests and the owners' page
// order both rest on these numbers, so pages have to be added in this order.
void tst_stackedwidget::namedSwitches_data()
{
    QTest::addColumn<Make>("make");
    QTest::addColumn<int>("index");

    // Packs a stack type and one of its methods into a Make. The stack is not built here but when
    // the row runs, so filling the table creates no widgets.
    auto add = [](const char *name, auto makeStack, auto call, int index) {
        Make make = [makeStack, call]() {
            // The second half of the pair keeps a bare pointer to the stack and may be called just
            // while that stack lives.
            auto *stack = makeStack();
            return std::make_pair(static_cast<FadingStackedWidget *>(stack), std::function<void()>([stack, call] {
                                      (stack->*call)();
                                  }));
        };
        QTest::newRow(name) << make << index;
    };
    auto init = [] { return new initStackedWidget; };
    auto main = [] { return new mainStackedWidget; };
    auto newInst = [] { return new newInstStackedWidget; };
    auto results = [] { return new autodetectResultsWidget; };
    auto install = [] { return new installationGuide; };
    auto calib = [] { return new calibrationGuide; };
    add("setLogin", init, &initStackedWidget::setLogin, 0);
    add("setHomePage", main, &mainStackedWidget::setHomePage, 0);
    add("setInst1Page", main, &mainStackedWidget::setInst1Page, 1);
    add("setInst2Page", main, &mainStackedWidget::setInst2Page, 2);
    add("setInitialScreen", newInst, &newInstStackedWidget::setInitialScreen, 0);
    add("unplugReplugScreen", newInst, &newInstStackedWidget::unplugReplugScreen, 1);
    add("setManualAddScreen", newInst, &newInstStackedWidget::setManualAddScreen, 2);
    add("setAutodetectScreen", newInst, &newInstStackedWidget::setAutodetectScreen, 3);
    add("noInstrumentsDetectedScreen", newInst, &newInstStackedWidget::noInstrumentsDetectedScreen, 4);
    add("setDetectingScreen", newInst, &newInstStackedWidget::setDetectingScreen, 5);
    add("setScreen1", results, &autodetectResultsWidget::setScreen1, 0);
    add("setScreen2", results, &autodetectResultsWidget::setScreen2, 1);
    add("setScreen3", results, &autodetectResultsWidget::setScreen3, 2);
    add("setup", install, &installationGuide::setup, 0);
    add("loading", install, &installationGuide::loading, 1);
    add("step1", install, &installationGuide::step1, 2);
    add("step2", install, &installationGuide::step2, 3);
    add("step3", install, &installationGuide::step3, 4);
    add("proceedScreen", calib, &calibrationGuide::proceedScreen, 0);
    add("boltsScreen", calib, &calibrationGuide::boltsScreen, 1);
    add("alignment", calib, &calibrationGuide::alignment, 2);
    add("finished", calib, &calibrationGuide::finished, 3);
}

void tst_stackedwidget::namedSwitches()
{
    QFETCH(Make, make);
    QFETCH(int, index);
    auto [raw, call] = make();
    // Takes over the stack from the factory and deletes it at the end of the row.
    std::unique_ptr<FadingStackedWidget> stack(raw);
    // Owners may add pages beyond the named ones; start on the last.
    for (int i = 0; i < 7; ++i)
        stack->addWidget(colouredPage(Qt::white));
    stack->resize(100, 60);
    stack->show();
    QVERIFY(QTest::qWaitForWindowExposed(stack.get()));
    // Calls the base class by name, so no override of setCurrentIndex() runs. Page 6 is the target
    // of no row; the highest is 5, so each row makes a real change of page.
    stack->QStackedWidget::setCurrentIndex(6);
    call();
    QCOMPARE(stack->currentIndex(), index);
    QVERIFY(stack->fader_widget);
    // The overlay belongs to the page that was asked for, whichever stack type is under test.
    QCOMPARE(stack->fader_widget->parentWidget(), stack->widget(index));
}

void tst_stackedwidget::stacks_margins()
{
    initStackedWidget init;
    mainStackedWidget main;
    installationGuide guide;
    QCOMPARE(main.contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(guide.contentsMargins(), QMargins(0, 0, 0, 0));
    // Compared with a fresh QWidget: this stack keeps the default margins and does not set its
    // own.
    QCOMPARE(init.contentsMargins(), QWidget().contentsMargins());
}

// Clicks on result tiles must store the tile's number in the owner and restyle all four frames, so
// that just one looks selected.
void tst_stackedwidget::resultTile_selection()
{
    Owner owner;
    QWidget host;
    results_widget *tiles[4];
    for (int n = 1; n <= 4; ++n) {
        tiles[n - 1] = new results_widget(&owner, n, &host);
        // The tiles start at x = 0, 110, 220 and 330, each 100 wide, so they never overlap and all
        // fit the 450 px host.
        tiles[n - 1]->setGeometry((n - 1) * 110, 0, 100, 100);
    }
    host.resize(450, 100);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // 0 stands for no selection, which is free because tiles count from 1.
    QCOMPARE(owner.resultsIndexSelected, 0);

    // Checks the number and all four frames together; a frame left in the selected style by an
    // earlier click would be found here.
    auto check = [&](int selected) {
        QCOMPARE(owner.resultsIndexSelected, selected);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(owner.frames[n - 1].styleSheet(),
                     QString::fromLatin1(n == selected ? kResultTileSelectedStyle : kResultTileUnselectedStyle));
    };
    QTest::mouseClick(tiles[2], Qt::LeftButton);
    check(3);
    // A second click on the selected tile keeps it selected and does not toggle it off.
    QTest::mouseClick(tiles[2], Qt::LeftButton);
    check(3);
    QTest::mouseClick(tiles[0], Qt::LeftButton);
    check(1);
    // A press on tile 4 dragged off and released outside it selects nothing.
    QTest::mousePress(tiles[3], Qt::LeftButton);
    // The point is relative to tile 4, which is 100 px wide, so x = 150 lies outside it.
    QTest::mouseRelease(tiles[3], Qt::LeftButton, Qt::NoModifier, QPoint(150, 50));
    check(1);
}

QTEST_MAIN(tst_stackedwidget)
#include "tst_stackedwidget.moc"
