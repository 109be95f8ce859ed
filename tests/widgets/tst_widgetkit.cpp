// The kit's looks and behaviours: start/stop button, pill colours, button
// rows, the wheel-safe combo box, popups and their backdrop.
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QSpontaneKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

using namespace veska;

namespace {

// The colour of a pill's own face: top centre, above the text.
QColor faceColour(QWidget *w)
{
    const QImage img = w->grab().toImage();
    return img.pixelColor(img.width() / 2, 4);
}

// Counts wheel events on their way to the watched widget and lets them through by returning false.
class WheelCounter : public QObject {
public:
    int wheels = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Wheel)
            ++wheels;
        return false;
    }
};

// Turns the wheel one notch down over target; returns whether target took it
// (an ignored wheel event travels on to the parent, e.g. a scroll area).
bool sendWheelDown(QWidget *target)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    // An angle of -120 is one standard wheel notch towards the user. Position is given both in the
    // target's and in screen coordinates, as the event requires.
    QWheelEvent ev(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    // Delivered to the target alone and handled before the call returns, so the accepted flag read
    // next is the target's own answer.
    QApplication::sendEvent(target, &ev);
    return ev.isAccepted();
}

} // namespace

class tst_widgetkit : public QObject {
    Q_OBJECT

private slots:
    void greenButton_switchesTextAndLook();
    void greenButton_disabledIsGreyInBothLooks();
    void button_colours_data();
    void button_colours();
    void buttonLayout_gaps_data();
    void buttonLayout_gaps();
    void comboWheel_withoutFocus_leavesSelectionAndPassesOn();
    void comboWheel_toScrollWidget();
    void comboWheel_scrollsAScrollArea();
    void comboWheel_afterClick_changesSelection();
    void combo_popupWaitsUnstyledUntilOpened();
    void combo_opensOnTheValueAndKeys_data();
    void combo_opensOnTheValueAndKeys();
    void popup_escapeKeepsItOpen();
    void popup_otherKeysAsUsual();
    void popup_readsStyleSheetFromProgramDirectory();
    void fadedBackground_geometryAndEscape();
    void collapseButton_change();
    void varLabel_editingBorder();
    void imagePath_acceptsLeadingSlash();
    void buttonsOfOneImageShareItsIcon();
    void shadow_looksAsQtsDropShadowAndIsBlurredOncePerSize_data();
    void shadow_looksAsQtsDropShadowAndIsBlurredOncePerSize();
};

// Follows the button through start, stop and start again. Text and colour must change together,
// and the size must stay the same.
void tst_widgetkit::greenButton_switchesTextAndLook()
{
    QWidget host;
    // In a layout 400 px wide a stretching button would grow, so the width check at the end shows
    // that it keeps its own size.
    auto *layout = new QVBoxLayout(&host);
    auto *bp = new greenButton(QStringLiteral("START"), QStringLiteral("STOP"));
    layout->addWidget(bp);
    greenButton &b = *bp;
    host.resize(400, 100);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(b.text(), QStringLiteral("START"));
    QCOMPARE(faceColour(&b), QColor(0x33, 0xB2, 0x78));

    b.setToStop();
    QCOMPARE(b.text(), QStringLiteral("STOP"));
    QVERIFY(b.showsStop());
    // Read right after setToStop(), so the new look has to be in place without waiting for events.
    QCOMPARE(faceColour(&b), QColor(0xF0, 0x54, 0x61));

    b.setToStart();
    QCOMPARE(b.text(), QStringLiteral("START"));
    QCOMPARE(faceColour(&b), QColor(0x33, 0xB2, 0x78));
    QCOMPARE(b.cursor().shape(), Qt::PointingHandCursor);
    // The two pixels of play allow for the way a style adds up borders and padding; the height has
    // no such play.
    QVERIFY2(b.width() >= 170 && b.width() <= 172, qPrintable(QString::number(b.width())));
    QCOMPARE(b.height(), 36);
}

// The grey of a disabled button must win over both looks, while the text still follows them.
void tst_widgetkit::greenButton_disabledIsGreyInBothLooks()
{
    greenButton b(QStringLiteral("START"), QStringLiteral("STOP"));
    b.setEnabled(false);
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    QCOMPARE(faceColour(&b), QColor(0xB0, 0xB2, 0xB2));
    // Changes the look while disabled: the text turns to STOP at once, the colour stays grey.
    b.setToStop();
    QCOMPARE(faceColour(&b), QColor(0xB0, 0xB2, 0xB2));
    QCOMPARE(b.text(), QStringLiteral("STOP"));
    b.setEnabled(true);
    // Enabling is enough to bring out the red, with no second call to setToStop().
    QCOMPARE(faceColour(&b), QColor(0xF0, 0x54, 0x61));
}

// Four names stand for fixed colours; any other text is used as the background colour itself. Note
// the name "green", which gives a light blue.
void tst_widgetkit::button_colours_data()
{
    QTest::addColumn<QString>("color");
    QTest::addColumn<QColor>("face");
    QTest::newRow("blue") << "blue" << QColor(0x00, 0x81, 0xE3);
    QTest::newRow("green is light blue") << "green" << QColor(0x26, 0xC1, 0xFF);
    QTest::newRow("red") << "red" << QColor(0xF0, 0x54, 0x61);
    QTest::newRow("white") << "white" << QColor(Qt::white);
    QTest::newRow("other text is the background") << "#123456" << QColor(0x12, 0x34, 0x56);
}

void tst_widgetkit::button_colours()
{
    QFETCH(QString, color);
    QFETCH(QColor, face);
    button b(QStringLiteral("Next"), color);
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    QCOMPARE(faceColour(&b), face);
    QVERIFY(b.width() >= 120 && b.width() <= 152);
}

void tst_widgetkit::buttonLayout_gaps_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one, centred, no gap") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("three, two gaps") << 3;
}

// Checks the space between neighbours and that the row sits in the middle. With one button the gap
// loop has nothing to do, and centring alone is tested.
void tst_widgetkit::buttonLayout_gaps()
{
    QFETCH(int, count);
    QWidget host;
    QList<QWidget *> buttons;
    for (int i = 0; i < count; ++i)
        buttons << new button(QStringLiteral("B%1").arg(i), QStringLiteral("blue"));
    auto *layout = new buttonLayout(buttons);
    // Installing the layout makes the host the parent of the buttons, so they are deleted with it.
    host.setLayout(layout);
    host.resize(1000, 80);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Makes sure the positions are worked out before they are read.
    layout->activate();

    for (int i = 1; i < count; ++i) {
        // QRect::right() is left + width - 1, so one more is taken off: a left edge at 300 after a
        // right edge at 279 leaves 300 - 279 - 1 = 20 free pixels.
        const int gap = buttons[i]->geometry().left() - buttons[i - 1]->geometry().right() - 1;
        QCOMPARE(gap, buttonLayout::buttonGap);
    }
    const int leftSpace = buttons.first()->geometry().left();
    // The same correction at the window's edge: width 1000 and a last right edge at 699 leave 1000
    // - 1 - 699 = 300.
    const int rightSpace = host.width() - 1 - buttons.last()->geometry().right();
    // An odd remainder can't be split evenly, so the sides may differ by one pixel.
    QVERIFY2(qAbs(leftSpace - rightSpace) <= 1,
             qPrintable(QStringLiteral("left %1, right %2").arg(leftSpace).arg(rightSpace)));
    // Any layout spacing would come on top of the gaps and make them wider than buttonGap.
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
}

// Wheeling over an unfocused box must not change its value, which a user scrolling past would
// hardly notice.
void tst_widgetkit::comboWheel_withoutFocus_leavesSelectionAndPassesOn()
{
    QWidget host;
    auto *other = new QLineEdit(&host);
    auto *box = new MyQComboBox(nullptr, &host);
    box->addItems({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")});
    // Starts in the middle, so that a wheel step in either direction would have a value to move
    // to.
    box->setCurrentIndex(1);
    auto *v = new QVBoxLayout(&host);
    v->addWidget(other);
    v->addWidget(box);
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    // Focus goes to another field on purpose, since the box treats the wheel differently once it
    // has focus.
    other->setFocus();
    QVERIFY(other->hasFocus());

    // Ignored, so a surrounding scroll area still scrolls.
    QVERIFY(!sendWheelDown(box));
    QCOMPARE(box->currentIndex(), 1);
}

// A box given a scroll target sends the wheel there when it has no focus itself.
void tst_widgetkit::comboWheel_toScrollWidget()
{
    QWidget host;
    auto *other = new QLineEdit(&host);
    auto *scrollTarget = new QWidget(&host);
    WheelCounter targetWheels;
    scrollTarget->installEventFilter(&targetWheels);
    auto *box = new MyQComboBox(scrollTarget, &host);
    box->addItems({QStringLiteral("1"), QStringLiteral("2")});
    auto *v = new QVBoxLayout(&host);
    v->addWidget(other);
    v->addWidget(scrollTarget);
    v->addWidget(box);
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    other->setFocus();
    // The box stands on the first of two values, so a step taken by mistake would show as index 1.
    sendWheelDown(box);
    QCOMPARE(box->currentIndex(), 0);
    // Exactly one: the event must be neither lost nor passed on twice.
    QCOMPARE(targetWheels.wheels, 1);
}

// A scroll area takes wheel events through its viewport only: a box in a
// tall page, wheeled over without focus, scrolls the page.
void tst_widgetkit::comboWheel_scrollsAScrollArea()
{
    QScrollArea area;
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *other = new QLineEdit;
    // The box gets the area itself and not its viewport; getting the event to the part that
    // scrolls is the box's task.
    auto *box = new MyQComboBox(&area);
    box->addItems({QStringLiteral("tab delimited"), QStringLiteral("comma delimited")});
    v->addWidget(other);
    v->addSpacing(200);
    v->addWidget(box);
    // Makes the page far taller than the 600 px area, so that the scroll bar has room to move.
    v->addSpacing(2000);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.resize(400, 600);
    area.show();
    QVERIFY(QTest::qWaitForWindowActive(&area));
    // Keeps the focus off the box; with focus it would take the wheel for its own value.
    other->setFocus();
    QCOMPARE(area.verticalScrollBar()->value(), 0);
    // As the window system delivers it: to the shown text under the pointer,
    // which passes it on to its box.
    QLineEdit *shown = box->lineEdit();
    const QPointF pos(shown->width() / 2.0, shown->height() / 2.0);
    QWheelEvent ev(pos, shown->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    // Qt offers a wheel event to the parents just when it is marked spontaneous. sendEvent()
    // clears that mark, so it is set here and the event goes through notify() directly.
    QSpontaneKeyEvent::setSpontaneous(&ev);
    QApplication::instance()->notify(shown, &ev);
    QCOMPARE(box->currentIndex(), 0);
    // Any movement will do, as the distance of one notch depends on the platform's settings.
    QVERIFY(area.verticalScrollBar()->value() > 0);
}

void tst_widgetkit::combo_opensOnTheValueAndKeys_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("click on the value") << QStringLiteral("click-centre");
    QTest::newRow("click at the left edge") << QStringLiteral("click-left");
    QTest::newRow("Space") << QStringLiteral("space");
    QTest::newRow("Alt+Down") << QStringLiteral("alt-down");
}

// The value is shown in a line edit that covers most of the box. Clicks and keys land there and
// not on the box, yet each of these ways has to open the list.
void tst_widgetkit::combo_opensOnTheValueAndKeys()
{
    QFETCH(QString, how);
    QWidget host;
    auto *box = new MyQComboBox(nullptr, &host);
    box->addItems({QStringLiteral("NONE"), QStringLiteral("EVEN"), QStringLiteral("ODD")});
    auto *v = new QVBoxLayout(&host);
    v->addWidget(box);
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    QLineEdit *edit = box->lineEdit();
    QVERIFY(!box->view()->isVisible());
    if (how == QLatin1String("click-centre"))
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
    else if (how == QLatin1String("click-left"))
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(3, edit->height() / 2));
    else {
        edit->setFocus();
        // Focus may arrive a little later on some platforms, and a key sent before that could be
        // lost.
        QTRY_VERIFY(edit->hasFocus());
        if (how == QLatin1String("space"))
            QTest::keyClick(edit, Qt::Key_Space);
        else
            QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
    }
    QTRY_VERIFY(box->view()->isVisible());
    box->hidePopup();
    QCOMPARE(box->currentIndex(), 0); // opening chose nothing
}

// Until a box is first opened its popup stays a separate window, without parent and without style
// sheet work. Opening joins it to the box, and from then on it must look and act like the popup of
// an ordinary QComboBox.
void tst_widgetkit::combo_popupWaitsUnstyledUntilOpened()
{
    QWidget host;
    // Styles the list from an ancestor of the box, so the popup gets these colours just when it is
    // part of that family.
    host.setStyleSheet(QStringLiteral("QComboBox { border: 1px solid #B0B2B2; min-height: 30px; }"
                                      " QComboBox QAbstractItemView { background-color: white; color: #0081E3;"
                                      " border: 1px solid #B0B2B2; selection-background-color: #0081E3; }"));
    const QStringList items{QStringLiteral("NONE"), QStringLiteral("EVEN"), QStringLiteral("ODD")};
    auto *box = new MyQComboBox;
    box->addItems(items);
    // Qt's own box, set up as the kit's, with its popup joined from the start.
    auto *plain = new QComboBox;
    plain->setEditable(true);
    plain->lineEdit()->setReadOnly(true);
    plain->lineEdit()->setAlignment(Qt::AlignCenter);
    // Same sheet, items and line edit as the kit's box, so the two popups can be compared as
    // pictures.
    plain->setStyleSheet(box->styleSheet());
    plain->addItems(items);
    auto *v = new QVBoxLayout(&host);
    v->addWidget(box);
    v->addWidget(plain);
    host.resize(240, 120);
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    // The popup's window is remembered now, to show later that joining moves this very object and
    // doesn't replace it.
    QPointer<QWidget> popup = box->view()->window();
    QVERIFY(!box->popupJoined());
    QVERIFY(!popup->parentWidget());
    // QStyleSheetStyle is the style Qt puts on a widget that a style sheet applies to; without it
    // the waiting popup has cost no styling.
    QVERIFY(!popup->style()->inherits("QStyleSheetStyle"));

    plain->showPopup();
    QTRY_VERIFY(plain->view()->isVisible());
    // The reference picture. This popup is closed again before the other one opens, so the two
    // never share the screen.
    const QImage joinedFromTheStart = plain->view()->window()->grab().toImage();
    plain->hidePopup();
    QTRY_VERIFY(!plain->view()->isVisible());

    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QVERIFY(box->popupJoined());
    QCOMPARE(popup->parentWidget(), box);
    QCOMPARE(popup->grab().toImage(), joinedFromTheStart);
    // The list chooses as ever.
    const QModelIndex odd = box->view()->model()->index(2, 0);
    QTest::mouseClick(box->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      box->view()->visualRect(odd).center());
    QTRY_COMPARE(box->currentIndex(), 2);

    // A box never opened takes its waiting popup with it.
    auto *closed = new MyQComboBox;
    // Qt deletes children with their parent, but a waiting popup is not a child, so the box has to
    // delete it itself. The QPointer shows that it does.
    QPointer<QWidget> waiting = closed->view()->window();
    QVERIFY(waiting && !waiting->parentWidget());
    delete closed;
    QVERIFY(!waiting);
}

// After a click the user has clearly chosen the box, so the wheel may change its value.
void tst_widgetkit::comboWheel_afterClick_changesSelection()
{
    QWidget host;
    auto *other = new QLineEdit(&host);
    auto *box = new MyQComboBox(nullptr, &host);
    box->addItems({QStringLiteral("NONE"), QStringLiteral("EVEN"), QStringLiteral("ODD")});
    auto *v = new QVBoxLayout(&host);
    v->addWidget(other);
    v->addWidget(box);
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    other->setFocus();

    QTest::mouseClick(box->lineEdit(), Qt::LeftButton, Qt::NoModifier, QPoint(5, box->lineEdit()->height() / 2));
    // The click opened the list; it is closed so that the wheel goes to the box and not to an open
    // popup.
    box->hidePopup();
    QTRY_VERIFY(box->hasFocus() || box->lineEdit()->hasFocus());
    // Accepted this time, and one notch down moves from the first value to the second.
    QVERIFY(sendWheelDown(box));
    QCOMPARE(box->currentIndex(), 1);
    // The line edit serves for centring the value, which a combo box can't do by itself, and is
    // read-only so that nothing can be typed.
    QCOMPARE(box->lineEdit()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    QVERIFY(box->lineEdit()->isReadOnly());
}

void tst_widgetkit::popup_escapeKeepsItOpen()
{
    popupWindow popup(new gridLayout);
    bool stillOpenAfterEscape = false;
    // exec() does not return until the popup closes, so the key is sent from a timer that fires
    // inside its event loop.
    QTimer::singleShot(0, &popup, [&] {
        QTest::keyClick(&popup, Qt::Key_Escape);
        stillOpenAfterEscape = popup.isVisible();
        // Ends exec() whatever Escape did. The result Accepted then comes from here, since an
        // Escape that closed the dialog would have given Rejected.
        popup.accept();
    });
    const int result = popup.exec();
    QVERIFY(stillOpenAfterEscape);
    QCOMPARE(result, int(QDialog::Accepted));
}

// Blocking Escape must not swallow the other keys: Return still has to press the default button,
// and just once.
void tst_widgetkit::popup_otherKeysAsUsual()
{
    auto *layout = new gridLayout;
    auto *ok = new button(QStringLiteral("Save"), QStringLiteral("blue"));
    layout->addWidget(ok, 0, 0);
    popupWindow popup(layout);
    ok->setDefault(true);
    QSignalSpy clicked(ok, &QPushButton::clicked);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QTest::keyClick(&popup, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(popup.windowFlags() & Qt::FramelessWindowHint);
}

void tst_widgetkit::popup_readsStyleSheetFromProgramDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Style")));
    QFile sheet(dir.filePath(QStringLiteral("Style/popup.stylesheet")));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write("QDialog { background-color: #123456; }");
    sheet.close();
    // The popup takes its sheet from Style/popup.stylesheet below the program directory while it
    // is being built, so the directory has to be set before.
    setProgramDirectory(dir.path());
    popupWindow popup(new gridLayout);
    QCOMPARE(popup.styleSheet(), QStringLiteral("QDialog { background-color: #123456; }"));

    // No sheet: a plain popup, not a failure.
    setProgramDirectory(dir.filePath(QStringLiteral("missing")));
    popupWindow plain(new gridLayout);
    QVERIFY(plain.styleSheet().isEmpty());
}

void tst_widgetkit::fadedBackground_geometryAndEscape()
{
    fadedBackgroundScreen backdrop(1920, 1080);
    // The backdrop leaves the lowest 48 px of the screen free: 1080 - 48 = 1032 px high.
    QCOMPARE(backdrop.geometry(), QRect(0, 0, 1920, 1080 - 48));
    QCOMPARE(backdrop.windowOpacity(), 0.6);
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
    // Here Escape does close the window, the opposite of popupWindow.
    QTest::keyClick(&backdrop, Qt::Key_Escape);
    QVERIFY(!backdrop.isVisible());
}

// Each change() flips the state, beginning from not collapsed; the icon's size stays the same in
// both states.
void tst_widgetkit::collapseButton_change()
{
    collapseButton b;
    QVERIFY(!b.collapsed);
    b.change();
    QVERIFY(b.collapsed);
    b.change();
    QVERIFY(!b.collapsed);
    QCOMPARE(b.iconSize(), QSize(24, 24));
}

// Editing shows in the line under the label: grey normally, white while editing. Leaving editing
// must restore exactly the normal sheet, so that repeated switching can't pile up text.
void tst_widgetkit::varLabel_editingBorder()
{
    varLabel label(QStringLiteral("Baudrate:"));
    QVERIFY(label.styleSheet().contains(QStringLiteral("border-bottom: 1px solid #B0B2B2")));
    label.setEditing(true);
    QVERIFY(label.styleSheet().contains(QStringLiteral("border-bottom: 1px solid white")));
    label.setEditing(false);
    QCOMPARE(label.styleSheet(), varLabel::normalStyle());
}

void tst_widgetkit::buttonsOfOneImageShareItsIcon()
{
    QTemporaryDir one, two;
    // Writes a square of one colour, so that a single pixel tells which file an icon came from.
    const auto image = [](const QString &dir, const char *name, Qt::GlobalColor colour) {
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(colour);
        QVERIFY(img.save(dir + QLatin1Char('/') + QLatin1String(name)));
    };
    image(one.path(), "a.png", Qt::red);
    image(one.path(), "b.png", Qt::blue);
    image(two.path(), "a.png", Qt::green);
    const auto colourOf = [](const QPushButton &b) { return b.icon().pixmap(QSize(8, 8)).toImage().pixelColor(4, 4); };
    setImageDirectory(one.path());
    toolButton first(QStringLiteral("a.png"), QString(), QStringLiteral("small"));
    toolButton second(QStringLiteral("/a.png"), QString(), QStringLiteral("medium"));
    toolButton other(QStringLiteral("b.png"), QString(), QStringLiteral("small"));
    // Equal cache keys mean the two buttons hold the same icon data, not merely equal pictures.
    // The slash in "/a.png" and the other button size must not lead to a second load.
    QCOMPARE(first.icon().cacheKey(), second.icon().cacheKey());
    QVERIFY(other.icon().cacheKey() != first.icon().cacheKey());
    QCOMPARE(colourOf(first), QColor(Qt::red));
    QCOMPARE(colourOf(other), QColor(Qt::blue));
    // Another folder's image of the same name is its own.
    setImageDirectory(two.path());
    // Same name but another folder: an icon kept under its bare file name would come out red here.
    toolButton elsewhere(QStringLiteral("a.png"), QString(), QStringLiteral("small"));
    QCOMPARE(colourOf(elsewhere), QColor(Qt::green));
    // A button made earlier keeps its icon when the image directory changes.
    QCOMPARE(colourOf(first), QColor(Qt::red));
}

void tst_widgetkit::imagePath_acceptsLeadingSlash()
{
    setImageDirectory(QStringLiteral("/opt/veska/Images"));
    // Names occur with and without a leading slash; both must give a path with a single separator.
    QCOMPARE(imagePath(QStringLiteral("/autodetect.png")), QStringLiteral("/opt/veska/Images/autodetect.png"));
    QCOMPARE(imagePath(QStringLiteral("blank.png")), QStringLiteral("/opt/veska/Images/blank.png"));
    setProgramDirectory(QStringLiteral("/opt/veska"));
    QCOMPARE(imageDirectory(), QStringLiteral("/opt/veska/Images"));
}

// The tolerance is the largest difference allowed in any colour channel, on a scale of 0 to 255.
// Zero asks for an exact match.
void tst_widgetkit::shadow_looksAsQtsDropShadowAndIsBlurredOncePerSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("small card") << QSize(250, 150) << qreal(30) << 0;
    // Longer than a few blur widths: the edges' middle is repeated.
    QTest::newRow("dashboard card") << QSize(1100, 600) << qreal(30) << 1;
    QTest::newRow("header") << QSize(1100, 60) << qreal(5) << 1;
}

// The kit's shadow gives the pixels of Qt's drop shadow on the same white
// card, and a label changing inside the card repaints without blurring again.
void tst_widgetkit::shadow_looksAsQtsDropShadowAndIsBlurredOncePerSize()
{
    QFETCH(QSize, size);
    QFETCH(qreal, radius);
    QFETCH(int, tolerance);
    // Builds the same page around whichever effect is passed in, so that the two pictures can
    // differ in the shadow alone. The label is handed back through the pointer for the later text
    // changes.
    auto page = [&](QGraphicsEffect *effect, QLabel **label) {
        auto *host = new QWidget;
        host->setStyleSheet(QStringLiteral("background-color: #EEEEEE;"));
        // With the card at (60, 50), the extra 150 px leave 90 on its right and 100 below, enough
        // for the shadow to fade out and for a far corner of plain page.
        host->resize(size + QSize(150, 150));
        auto *card = new QWidget(host);
        card->setObjectName(QStringLiteral("card"));
        card->setAttribute(Qt::WA_StyledBackground, true);
        // Selecting by id keeps the white from being forced on the label inside the card.
        card->setStyleSheet(QStringLiteral("QWidget#card { background-color: white; }"));
        card->setGeometry(QRect(QPoint(60, 50), size));
        *label = new QLabel(QStringLiteral("288.3"), card);
        (*label)->move(20, 20);
        // The card takes ownership of the effect. The test keeps its pointer to the kit's one just
        // to read the counter while the page lives.
        card->setGraphicsEffect(effect);
        return host;
    };
    auto *qts = new QGraphicsDropShadowEffect;
    // Radius, offset and colour have to equal those of the kit's shadow, or the comparison means
    // nothing.
    qts->setBlurRadius(radius);
    qts->setOffset(0, 5);
    qts->setColor(QColor(0xAA, 0xAA, 0xAA));
    QLabel *qtLabel = nullptr, *kitLabel = nullptr;
    std::unique_ptr<QWidget> withQt(page(qts, &qtLabel));
    auto *kit = new shadow(radius, 0, 5);
    std::unique_ptr<QWidget> withKit(page(kit, &kitLabel));
    withQt->show();
    withKit->show();
    QVERIFY(QTest::qWaitForWindowExposed(withKit.get()));
    const QImage expected = withQt->grab().toImage();
    // A long edge's repeated middle is within one level of Qt's blur of the
    // whole edge; a card short enough to blur whole is exact.
    const QImage got = withKit->grab().toImage();
    QCOMPARE(got.size(), expected.size());
    int worst = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = expected.pixel(x, y);
            // Keeps the worst single channel of all pixels, not an average, so that one visible
            // seam is enough to fail.
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("differs by %1").arg(worst)));
    // The shadow is there: below the card darker than the page far off.
    QVERIFY(qGray(expected.pixel(60 + size.width() / 2, 52 + size.height()))
            < qGray(expected.pixel(size.width() + 145, size.height() + 145)));
    // Taken after the first picture, so the shadow has been blurred at least once and later growth
    // of the counter means a new blur.
    const int renders = kit->renders();
    QVERIFY(renders >= 1);
    for (const char *text : {"301.7", "12.0", "999.9"}) {
        // A new text makes the card and its effect repaint, but the card's outline stays the same,
        // so the stored shadow can be used again.
        kitLabel->setText(QString::fromLatin1(text));
        withKit->repaint();
        withKit->grab();
    }
    QCOMPARE(kit->renders(), renders);
    // 20 px less width changes the outline, so the stored shadow no longer fits. Exactly one new
    // blur is allowed for the new size.
    withKit->findChild<QWidget *>(QStringLiteral("card"))->resize(size - QSize(20, 0));
    withKit->grab();
    QCOMPARE(kit->renders(), renders + 1);
}

QTEST_MAIN(tst_widgetkit)
#include "tst_widgetkit.moc"
