/*
 * Builds the windows of three procedures out of small page helpers: each page is a column of
 * labels and pictures with a row of buttons at the bottom. Buttons that just turn a page are
 * connected here to the guide's own slots; the ones that write to the unit or end the procedure
 * stay unconnected for the controller. A guide window answers a close event with leaveRequested
 * until closeNow has set its flag, so leaving runs from the window to the controller and back. The
 * show functions change labels and buttons and decide nothing themselves.
 */
#include "procedurepopups.h"

#include "qualityview/qualityresults.h"
#include "widgets/kitpaths.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

namespace veska {

namespace {

const QString kFont = QStringLiteral("font-family: 'Open Sans', sans-serif;");

// A picture that cannot be loaded leaves an empty label in its place, so the page still opens with
// its text and buttons. The null test also keeps scaledToHeight from being called on a null
// pixmap.
QLabel *image(const QString &file, int height)
{
    auto *l = new QLabel;
    const QPixmap pix(imagePath(file));
    if (!pix.isNull())
        l->setPixmap(pix.scaledToHeight(height, Qt::SmoothTransformation));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The font text goes in first and holds no place marker of its own, so the second arg finds %2:
// with px 18 the style reads "font-size: 18px".
QLabel *centredText(const QString &text, int px)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("QLabel { %1 font-size: %2px; font-weight: 600; color: #0081E3; }").arg(kFont).arg(px));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QLabel *stepTitle(const QString &text)
{
    return centredText(text, 28);
}

// The banner between two blue blocks of the installation guide's first pages.
QWidget *bannerRow(const QString &file)
{
    // Everything here starts without a parent. The layout is built on row, so each addWidget hands
    // the label over to row, which then deletes it.
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto block = [] {
        auto *b = new QLabel;
        b->setFixedSize(100, 40);
        b->setStyleSheet(QStringLiteral("QLabel { background-color: #2381E3; }"));
        return b;
    };
    // The stretch of 1 gives all spare width to the picture, while the blocks keep their 100 by
    // 40. The picture is scaled to the same 40, so the three parts form one even strip.
    h->addWidget(block());
    h->addWidget(image(file, 40), 1);
    h->addWidget(block());
    return row;
}

// Both lists hold widgets without a parent; they belong to the page once they are laid out. A
// member button or label passed in here is therefore deleted with the window, and its pointer must
// not be used after that.
QWidget *page(const QList<QWidget *> &content, const QList<QWidget *> &buttons)
{
    auto *p = new QWidget;
    auto *v = new QVBoxLayout(p);
    v->setContentsMargins(40, 24, 40, 24);
    v->setSpacing(12);
    for (QWidget *w : content)
        v->addWidget(w);
    // Takes up the height the content leaves over, so the buttons stay at the bottom edge on short
    // and long pages alike.
    v->addStretch(1);
    auto *row = new QWidget;
    row->setLayout(new buttonLayout(buttons));
    v->addWidget(row);
    return p;
}

// The equal stretches on both sides keep the pair centred with a gap of 24 between them, however
// wide the page gets.
QWidget *sideBySide(QWidget *a, QWidget *b)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    h->addWidget(a);
    h->addSpacing(24);
    h->addWidget(b);
    h->addStretch(1);
    return w;
}

// The layout has no owner yet. The caller must pass it to setLayout, which makes the window the
// parent of both the layout and the content.
QLayout *frameLayout(QWidget *content)
{
    auto *l = new gridLayout;
    l->addWidget(content, 0, 0);
    return l;
}

} // namespace

// ---- guidePopupWindow -----------------------------------------------------

guidePopupWindow::guidePopupWindow(QWidget *parent)
    : popupWindow(nullptr, true, parent)
{
}

// The flag has to be set before close(), because close() delivers the close event before it
// returns. It is not reset afterwards, so a window left this way no longer asks.
void guidePopupWindow::closeNow()
{
    closing_ = true;
    close();
}

// Ignoring the event keeps the window on screen while the controller does its closing steps. Those
// end in closeNow, which comes back here with the flag set and takes the first branch; without
// that branch the request would be sent again and the window would never close.
void guidePopupWindow::closeEvent(QCloseEvent *event)
{
    if (closing_) {
        popupWindow::closeEvent(event);
        return;
    }
    event->ignore();
    emit leaveRequested();
}

// ---- installation guide ---------------------------------------------------

installationPopupWindow::installationPopupWindow(QWidget *parent)
    : guidePopupWindow(parent)
{
    // The buttons are made before the pages because the page calls below take them as arguments. A
    // stacked widget numbers its pages in the order they are added, so the order of the addWidget
    // calls has to agree with the page numbers the guide uses, such as Setup.
    guide = new installationGuide;
    setupClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    setupNext_Btn = new button(tr("Next"), QStringLiteral("blue"));
    loadingBack_Btn = new button(tr("Back"), QStringLiteral("white"));
    loadingNext_Btn = new button(tr("Next"), QStringLiteral("blue"));
    step1Back_Btn = new button(tr("Back"), QStringLiteral("white"));
    step1Next_Btn = new button(tr("Next"), QStringLiteral("blue"));
    step2Back_Btn = new button(tr("Back"), QStringLiteral("white"));
    step2Next_Btn = new button(tr("Next"), QStringLiteral("blue"));
    step3Back_Btn = new button(tr("Back"), QStringLiteral("white"));
    finish_Btn = new button(tr("Finish"), QStringLiteral("blue"));

    qualityResults = new QualityResults;
    auto text = [](const QString &t) { return static_cast<QWidget *>(new instructionLabel(t)); };
    const QString banner = QStringLiteral("/important_Banner.png");

    // The third instruction runs over three labels, each translated on its own. A change of
    // wording has to keep the line breaks in mind, as a translator sees the pieces and not the
    // sentence.
    guide->addWidget(page(
        {bannerRow(banner), text(tr("1. Prepare a set up base with fixing holes for the RSB plate.")),
         text(tr("2. Make sure the motor is facing the equator.")),
         sideBySide(image(QStringLiteral("/PointToEquator.png"), 200), image(QStringLiteral("/compass.png"), 200)),
         text(tr("3. Perform the installation on a clear, sunny day if possible. In the")),
         text(tr("absence of direct sunlight, you can use a compass but be aware of")), text(tr("magnet declination."))},
        {setupClose_Btn, setupNext_Btn}));
    guide->addWidget(page({bannerRow(banner), text(tr("Your equipment will be set in TSB mode for the installation now.")),
                           text(tr("It will return to the previous mode when installation is completed.")),
                           image(QStringLiteral("/DHI_mode_info.png"), 400)},
                          {loadingBack_Btn, loadingNext_Btn}));
    guide->addWidget(page({stepTitle(tr("Step 1")), image(QStringLiteral("/RSBFrontView.png"), 400),
                           centredText(tr("Position the band so that its shadow aligns with the center of"), 18),
                           centredText(tr("the pyranometer's dome."), 18)},
                          {step1Back_Btn, step1Next_Btn}));
    guide->addWidget(page({stepTitle(tr("Step 2")),
                           centredText(tr("Level the instrument, make sure the bubble is centered in the red"), 18),
                           centredText(tr(" circle and after make sure the shadow is still centered."), 18),
                           image(QStringLiteral("/levelingScrews.png"), 240), image(QStringLiteral("/deviation.png"), 90)},
                          {step2Back_Btn, step2Next_Btn}));
    // The results widget becomes part of this page but stays reachable through its member, so rows
    // can be shown in it while the user is still on an earlier page.
    guide->addWidget(page({stepTitle(tr("Step 3")),
                           centredText(tr("Securing the TX-7RX Arvo main unit to the installation location with"), 18),
                           centredText(tr("the two bolts (Specified torque: 5.2 Nm)"), 18),
                           image(QStringLiteral("/RSBTopView.png"), 200), qualityResults},
                          {step3Back_Btn, finish_Btn}));
    guide->setCurrentIndex(installationGuide::Setup);

    // Paging needs no answer from the unit, so it is connected here. Close on the first page and
    // Finish on the last are left out: both end the guide, and that involves writing the earlier
    // mode back.
    connect(setupNext_Btn, &QPushButton::clicked, guide, &installationGuide::loading);
    connect(loadingBack_Btn, &QPushButton::clicked, guide, &installationGuide::setup);
    connect(loadingNext_Btn, &QPushButton::clicked, guide, &installationGuide::step1);
    connect(step1Back_Btn, &QPushButton::clicked, guide, &installationGuide::loading);
    connect(step1Next_Btn, &QPushButton::clicked, guide, &installationGuide::step2);
    connect(step2Back_Btn, &QPushButton::clicked, guide, &installationGuide::step1);
    connect(step2Next_Btn, &QPushButton::clicked, guide, &installationGuide::step3);
    connect(step3Back_Btn, &QPushButton::clicked, guide, &installationGuide::step2);
    setLayout(frameLayout(guide));
}

// ---- calibration guide ----------------------------------------------------

calibrationPopupWindow::calibrationPopupWindow(QWidget *parent)
    : guidePopupWindow(parent)
{
    // There are no Back buttons in this guide, as its pages follow what has been written to the
    // unit.
    guide = new calibrationGuide;
    proceedClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    proceedNext_Btn = new button(tr("Next"), QStringLiteral("blue"));
    boltsClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    boltsNext_Btn = new button(tr("Next"), QStringLiteral("blue"));
    alignmentClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    save_Btn = new button(tr("Save"), QStringLiteral("blue"));
    finish_Btn = new button(tr("Finish"), QStringLiteral("blue"));

    // Hiding the label explicitly keeps it hidden when the window is shown; otherwise it would
    // appear together with its page. The same holds for the failure label below.
    waitingMode_Lbl = centredText(tr("Waiting for the unit to report its measurement mode..."), 14);
    waitingMode_Lbl->setVisible(false);
    saveFailed_Lbl = new QLabel(tr("The calibration was not saved: the unit did not take it. "
                                   "Check the connection and press Save again."));
    saveFailed_Lbl->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; font-weight: 600; color: #F05461; }").arg(kFont));
    saveFailed_Lbl->setAlignment(Qt::AlignCenter);
    // The message is one long sentence; wrapping it keeps the label from widening the whole
    // window.
    saveFailed_Lbl->setWordWrap(true);
    saveFailed_Lbl->setVisible(false);

    const QString banner2 = QStringLiteral("/Calb_Banner2.png");
    guide->addWidget(page({image(QStringLiteral("/important_Banner.png"), 40),
                           centredText(tr("You are changing a critical setting."), 20),
                           centredText(tr("Are you sure you would like to proceed?"), 20), waitingMode_Lbl},
                          {proceedClose_Btn, proceedNext_Btn}));
    guide->addWidget(page({image(banner2, 40), image(QStringLiteral("/screw.png"), 200),
                           centredText(tr("Make sure the access bolts are well tightened."), 18)},
                          {boltsClose_Btn, boltsNext_Btn}));
    guide->addWidget(page({image(banner2, 40), image(QStringLiteral("/matchSquare.png"), 200),
                           centredText(tr("Place the band vertically at 90 degrees and match the squares."), 18),
                           saveFailed_Lbl},
                          {alignmentClose_Btn, save_Btn}));
    // Reached through the controller after a successful save, so it offers Finish and nothing to
    // go back to.
    guide->addWidget(page({image(QStringLiteral("/calibrating_banner.png"), 40), image(QStringLiteral("/greenCheck.png"), 120),
                           centredText(tr("TX-7RX Arvo calibration successful."), 18)},
                          {finish_Btn}));
    guide->setCurrentIndex(calibrationGuide::ProceedScreen);

    // The one page turn that depends on nothing else. Next on the first page has to hand over the
    // calibration mode first, and Save has to wait for the outcome of its write.
    connect(boltsNext_Btn, &QPushButton::clicked, guide, &calibrationGuide::alignment);
    setLayout(frameLayout(guide));
}

// Button and label follow the same flag, so a disabled Next is shown together with its reason. It
// may be called again with an unchanged value, as happens on each refresh.
void calibrationPopupWindow::showModeKnown(bool known)
{
    proceedNext_Btn->setEnabled(known);
    waitingMode_Lbl->setVisible(!known);
}

// Locking Save prevents a second batch while one is under way. The window's own close button can
// still ask to leave, so the code that receives the outcome has to check that the guide is still
// open.
void calibrationPopupWindow::showSaving(bool saving)
{
    save_Btn->setEnabled(!saving);
    alignmentClose_Btn->setEnabled(!saving);
    // A new attempt removes the message of the last one. The end of an attempt leaves the message
    // alone, so showSaving(false) and showSaveFailed(true) can follow each other.
    if (saving)
        saveFailed_Lbl->setVisible(false);
}

void calibrationPopupWindow::showSaveFailed(bool failed)
{
    saveFailed_Lbl->setVisible(failed);
}

// ---- factory reset --------------------------------------------------------

resetPopupWindow::resetPopupWindow(QWidget *parent)
    : popupWindow(nullptr, true, parent)
{
    // This window derives from popupWindow directly: no mode has to be restored, so it may close
    // by itself, and the controller listens for its finished signal instead.
    close_Btn = new button(tr("Close"), QStringLiteral("white"));
    // Destructive: the kit's warning colour, as the error log's Clear.
    reset_Btn = new button(tr("Reset"), QStringLiteral("red"));
    setLayout(frameLayout(page({image(QStringLiteral("/important_Banner.png"), 40),
                                centredText(tr("You are performing a factory reset."), 20),
                                centredText(tr("Are you sure you would like to proceed?"), 20)},
                               {close_Btn, reset_Btn})));
}

} // namespace veska
