/*
 * Implements the shared widgets: styled labels and buttons, a combo box, popups over a dimmed
 * backdrop, layouts, scroll areas and a drop shadow. Style functions return the sheets, and the
 * constructors pass them with a look name to setKitSheet; kitLooks lists the same pairs, so a
 * changed name has to change in both places. Widgets that switch looks later replace their sheet
 * directly. The backdrop is shared through a pointer the caller holds, which runPopupOverBackdrop
 * sets and dropBackdrop clears. The shadow is rendered once per card size and pixel ratio, and
 * other paints reuse the stored strips.
 */
#include "widgets/customwidgets.h"

#include "widgets/kitpaths.h"
#include "widgets/sharedsheets.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSpacerItem>
#include <QWheelEvent>
#include <QAbstractItemView>
#include <QAbstractScrollArea>

#include <algorithm>
#include <cmath>

namespace veska {

namespace {

// The constant goes into the sheets as a complete declaration: it must bring its own semicolon,
// because the next property follows after just a space.
QString fontFamily()
{
    return QString::fromLatin1(kFontFamilyStyle);
}

// A pressed pill nudges its text down by one pixel.
const QString kPressedShift = QStringLiteral("QPushButton:pressed { padding-top: -15px; padding-bottom: -17px; }");

// The radius of 18 is half the fixed height of 36, which gives the round ends. The colours
// argument holds whole declarations, border included, not a single colour value.
QString pill(const QString &colours, int minWidth, int maxWidth)
{
    return QStringLiteral("QPushButton { %1 %2 border-radius: 18px; min-height: 36px; max-height: 36px;"
                          " font-size: 16px; font-weight: 600; min-width: %3px; max-width: %4px; }")
        .arg(fontFamily(), colours)
        .arg(minWidth)
        .arg(maxWidth);
}

QIcon kitIcon(const QString &fileName)
{
    return imageIcon(fileName);
}

QString headerStyle()
{
    return QStringLiteral("QLabel { %1 font-size: 36px; font-weight: 600; color: black;"
                          " background-color: #EEEEEE; }")
        .arg(fontFamily());
}

QString categoryStyle()
{
    return QStringLiteral("QLabel { %1 font-size: 20px; font-weight: 600; color: #0081E3;"
                          " padding-top: 24px; padding-bottom: 24px;"
                          " border: none; border-bottom: 1px solid #0081E3; }")
        .arg(fontFamily());
}

QString subCategoryStyle()
{
    return QStringLiteral("QLabel { %1 font-size: 24px; font-weight: 600; min-width: 350px; }").arg(fontFamily());
}

QString popupBodyStyle()
{
    return QStringLiteral("QLabel { %1 font-size: 16px; font-weight: 600; }").arg(fontFamily());
}

QString instructionStyle()
{
    return QStringLiteral("QLabel { %1 font-size: 18px; font-weight: 600; color: #0081E3; }").arg(fontFamily());
}

QString readingStyle()
{
    return QStringLiteral("QLabel { %1 font-size: 14px; color: black; border: none;"
                          " border-bottom: 1px solid #B0B2B2; min-width: 200px; }")
        .arg(fontFamily());
}

QString toolButtonStyle()
{
    return QStringLiteral("QPushButton { background-color: white; border: none; min-width: 34px;"
                          " max-width: 34px; padding: 0px; padding-top: 7px; border-radius: 0px; }");
}

QString collapseStyle()
{
    return QStringLiteral("QPushButton { background-color: white; border: none;"
                          " border-bottom: 1px solid #0081E3; padding-top: 28px; padding-bottom: 27px; }");
}

QString colorButtonStyle()
{
    return QStringLiteral("QPushButton { border: none; padding-bottom: 2px; max-width: 20px; }");
}

QString checkboxStyle()
{
    const QString unchecked = imagePath(QStringLiteral("SVCB_Unchecked.png"));
    const QString checked = imagePath(QStringLiteral("SVCB_Checked.png"));
    // One arg() call fills all three places in a single pass, so a percent sign followed by a
    // digit in an image path is not taken for a placeholder. The quotes in url() allow paths with
    // spaces.
    return QStringLiteral("QCheckBox { %1 font-size: 14px; background-color: white; min-width: 150px;"
                          " spacing: 0px; padding-bottom: 2px; }"
                          " QCheckBox::indicator { width: 18px; height: 18px; margin-right: 10px; }"
                          " QCheckBox::indicator:unchecked { image: url(\"%2\"); }"
                          " QCheckBox::indicator:checked { image: url(\"%3\"); }")
        .arg(fontFamily(), unchecked, checked);
}

} // namespace

QString comboArrowStyle()
{
    return QStringLiteral("QComboBox::down-arrow { image: url(\"%1\"); width: 14px; height: 14px; }")
        .arg(imagePath(QStringLiteral("downArrow.png")));
}

QList<KitLook> kitLooks()
{
    QList<KitLook> looks{
        {"header", headerStyle()},
        {"category", categoryStyle()},
        {"subCategory", subCategoryStyle()},
        {"popupBody", popupBodyStyle()},
        {"instruction", instructionStyle()},
        {"reading", readingStyle()},
        {"var", varLabel::normalStyle()},
        {"greenStart", greenButton::startStyle()},
        {"tool", toolButtonStyle()},
        {"collapse", collapseStyle()},
        {"colour", colorButtonStyle()},
        {"combo", comboArrowStyle()},
        {"checkbox", checkboxStyle()},
    };
    // A button uses its colour as its look name, so these four names match what the button
    // constructor passes. A button made with another colour value has no entry in this list.
    for (const char *colour : {"blue", "green", "red", "white"})
        looks.push_back({colour, button::styleFor(QLatin1String(colour))});
    return looks;
}

// ---- labels -------------------------------------------------------------

headerLabel::headerLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setKitSheet(this, "header", headerStyle());
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

settingsCategoryLabel::settingsCategoryLabel(const QString &text, const QString &stand2PadSize,
                                             QWidget *parent)
    : QLabel(text, parent)
{
    Q_UNUSED(stand2PadSize)
    setKitSheet(this, "category", categoryStyle());
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

settingsSubCategoryLabel::settingsSubCategoryLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setKitSheet(this, "subCategory", subCategoryStyle());
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

popupBodyLabel::popupBodyLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setKitSheet(this, "popupBody", popupBodyStyle());
    setAlignment(Qt::AlignCenter);
}

instructionLabel::instructionLabel(const QString &text, const QString &color, QWidget *parent)
    : QLabel(text, parent)
{
    Q_UNUSED(color)
    setKitSheet(this, "instruction", instructionStyle());
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

readingLabel::readingLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setKitSheet(this, "reading", readingStyle());
    setAlignment(Qt::AlignCenter);
}

varLabel::varLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setKitSheet(this, "var", normalStyle());
}

QString varLabel::normalStyle()
{
    return QStringLiteral("QLabel { %1 font-size: 14px; min-height: 42px; border: none;"
                          " border-bottom: 1px solid #B0B2B2; }")
        .arg(fontFamily());
}

QString varLabel::editingStyle()
{
    return QStringLiteral("QLabel { %1 font-size: 14px; min-height: 42px; border: none;"
                          " border-bottom: 1px solid white; }")
        .arg(fontFamily());
}

// The two sheets differ just in the colour of the bottom line, grey or white. The line stays one
// pixel high, so the label keeps its size and its text does not move.
void varLabel::setEditing(bool flag)
{
    m_editing = flag;
    setStyleSheet(flag ? editingStyle() : normalStyle());
}

// ---- buttons ------------------------------------------------------------

namespace {
// The start and stop looks share everything but the background. Disabled, both turn grey and their
// minimum width drops from 170 to 120 pixels.
QString greenButtonStyle(const QString &background)
{
    return pill(QStringLiteral("color: white; border: none; background-color: %1;").arg(background), 170, 172)
        + kPressedShift
        + QStringLiteral(" QPushButton:disabled { background-color: #B0B2B2; min-width: 120px; }");
}
} // namespace

greenButton::greenButton(const QString &startText, const QString &stopText, QWidget *parent)
    : QPushButton(parent)
    , m_startText(startText)
    , m_stopText(stopText)
{
    setCursor(Qt::PointingHandCursor);
    m_stop = false;
    setText(m_startText);
    setKitSheet(this, "greenStart", startStyle());
}

QString greenButton::startStyle()
{
    return greenButtonStyle(QStringLiteral("#33B278"));
}

QString greenButton::stopStyle()
{
    return greenButtonStyle(QStringLiteral("#F05461"));
}

// Flag, text and sheet change together here and in setToStop, so the flag agrees with what the
// user sees. A click does not switch the button by itself; its owner calls one of the two.
void greenButton::setToStart()
{
    m_stop = false;
    setText(m_startText);
    setStyleSheet(startStyle());
}

void greenButton::setToStop()
{
    m_stop = true;
    setText(m_stopText);
    setStyleSheet(stopStyle());
}

button::button(const QString &text, const QString &color, QWidget *parent)
    : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    // The look name is handed over as a plain char pointer, so a named array keeps the bytes alive
    // during the call.
    const QByteArray look = color.toLatin1();
    setKitSheet(this, look.constData(), styleFor(color));
}

QString button::backgroundFor(const QString &color)
{
    if (color == QLatin1String("blue"))
        return QStringLiteral("#0081E3");
    if (color == QLatin1String("green"))
        return QStringLiteral("#26C1FF");
    if (color == QLatin1String("red"))
        return QStringLiteral("#F05461");
    if (color == QLatin1String("white"))
        return QStringLiteral("white");
    // Other values pass through unchanged, so a style sheet colour such as "#112233" can be given
    // in place of a name.
    return color;
}

QString button::styleFor(const QString &color)
{
    // White needs its own sheet: blue text and an outline, since white text would vanish on it.
    // Its disabled state greys text and outline, where the filled buttons grey their background.
    if (color == QLatin1String("white")) {
        return pill(QStringLiteral("color: #0081E3; background-color: white; border: 1px solid #0081E3;"), 120, 152)
            + kPressedShift
            + QStringLiteral(" QPushButton:disabled { color: #B0B2B2; border: 1px solid #B0B2B2; }");
    }
    return pill(QStringLiteral("color: white; border: none; background-color: %1;").arg(backgroundFor(color)), 120,
                152)
        + kPressedShift + QStringLiteral(" QPushButton:disabled { background-color: #B0B2B2; }");
}

toolButton::toolButton(const QString &pic, const QString &tooltip, const QString &size, QWidget *parent)
    : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setIcon(kitIcon(pic));
    // Just "small" gives 20 pixels; other values, the empty string included, give 24.
    const int side = size == QLatin1String("small") ? 20 : 24;
    setIconSize(QSize(side, side));
    setKitSheet(this, "tool", toolButtonStyle());
    if (!tooltip.isEmpty())
        setToolTip(tooltip);
}

collapseButton::collapseButton(QWidget *parent)
    : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setIcon(kitIcon(QStringLiteral("downArrow.png")));
    setIconSize(QSize(24, 24));
    setKitSheet(this, "collapse", collapseStyle());
}

// Switches the flag and the arrow and nothing else; hiding or showing the section is up to the
// caller. The right arrow stands for collapsed, the down arrow for expanded.
void collapseButton::change()
{
    collapsed = !collapsed;
    setIcon(kitIcon(collapsed ? QStringLiteral("rightArrow.png") : QStringLiteral("downArrow.png")));
}

colorButton::colorButton(const QString &icon, QWidget *parent)
    : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setIcon(kitIcon(icon));
    setIconSize(QSize(24, 24));
    setKitSheet(this, "colour", colorButtonStyle());
}

// ---- other elements -----------------------------------------------------

MyQComboBox::MyQComboBox(QWidget *scrollWidget, QWidget *parent)
    : QComboBox(parent)
    , m_scrollWidget(scrollWidget)
{
    // StrongFocus takes focus by click and Tab but not by the wheel. wheelEvent depends on this:
    // if scrolling could focus the box, a wheel turn while moving down a page would change its
    // value.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // An editable box with a read-only line edit is the way to centre the
    // shown text.
    setEditable(true);
    // lineEdit() is null until setEditable(true) has run, so these calls must stay after it.
    lineEdit()->setReadOnly(true);
    lineEdit()->setAlignment(Qt::AlignCenter);
    lineEdit()->setFocusPolicy(Qt::StrongFocus);
    // The shown text is the box to a user: a click on it or the keys of a
    // closed list open the list, as on the arrow.
    lineEdit()->installEventFilter(this);
    setKitSheet(this, "combo", comboArrowStyle());
    // Asking for the view makes Qt build the list's popup window now. If it is a separate window
    // owned by this box it is detached, and from then on no parent deletes it: joinPopup has to
    // take it back before the list opens and before the box is destroyed.
    QWidget *popup = view()->window();
    if (popup != window() && popup->parentWidget() == this) {
        m_popup = popup;
        popup->setParent(nullptr, popup->windowFlags());
    }
}

MyQComboBox::~MyQComboBox()
{
    // Qt's box deletes its popup as its child.
    joinPopup();
}

void MyQComboBox::joinPopup()
{
    // The flags are passed again because setParent() with a parent alone clears the window type,
    // which would turn the popup into a plain child inside the box. With nothing detached, or once
    // joined, this does nothing, so repeated calls are fine.
    if (m_popup && m_popup->parentWidget() != this)
        m_popup->setParent(this, m_popup->windowFlags());
}

// Also true when the constructor detached nothing.
bool MyQComboBox::popupJoined() const
{
    return !m_popup || m_popup->parentWidget() == this;
}

void MyQComboBox::showPopup()
{
    // Must come before Qt opens the list. The popup is not detached again afterwards, so just the
    // first opening has work to do.
    joinPopup();
    QComboBox::showPopup();
}

bool MyQComboBox::eventFilter(QObject *watched, QEvent *event)
{
    // A disabled box skips this block, so neither click nor key opens its list.
    if (watched == lineEdit() && isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            showPopup();
            // Returning true consumes the press, so the line edit does not also handle it as a
            // click into its text.
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Space counts only without modifiers, so Shift+Space passes through. Alt is tested as
            // a single bit, so a further flag such as the keypad's does not get in the way. Up and
            // Down without Alt are left to Qt.
            const bool space = key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier;
            const bool altDown = (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)
                && (key->modifiers() & Qt::AltModifier);
            if (space || altDown || key->key() == Qt::Key_F4) {
                showPopup();
                return true;
            }
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void MyQComboBox::wheelEvent(QWheelEvent *event)
{
    // The wheel changes the value only while the box or its text has the focus; otherwise it
    // scrolls the surroundings.
    if (hasFocus() || (lineEdit() && lineEdit()->hasFocus())) {
        QComboBox::wheelEvent(event);
        return;
    }
    if (m_scrollWidget) {
        // A scroll area takes the wheel through its viewport only.
        QWidget *target = m_scrollWidget;
        if (auto *area = qobject_cast<QAbstractScrollArea *>(target))
            target = area->viewport();
        // The local position in the event belongs to the box, so it is worked out anew from the
        // global one for the target. The rest is copied unchanged.
        QWheelEvent passed(target->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                           event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(),
                           event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(target, &passed);
        // Hands the target's answer back: if it did not take the wheel, for example at the end of
        // its range, Qt can offer the event to the box's parents.
        event->setAccepted(passed.isAccepted());
        return;
    }
    event->ignore();
}

// Modal, this blocks until the popup closes and then disposes of both windows. Otherwise it
// returns at once with both still open, and the caller must remove the backdrop later with
// dropBackdrop and look after the popup.
void runPopupOverBackdrop(QDialog *popup, QPointer<fadedBackgroundScreen> &background, QSize screen, bool modal)
{
    background = new fadedBackgroundScreen(screen.width(), screen.height());
    // Shown before the popup, so that the popup opens above it.
    background->showMaximized();
    if (!modal) {
        popup->show();
        return;
    }
    // exec() runs an event loop in which either window may be deleted, so both are watched by
    // guarded pointers. The local copy also still finds this call's backdrop if the caller's
    // pointer is cleared meanwhile, and the caller's reference is not touched after exec().
    QPointer<QDialog> guard(popup);
    QPointer<fadedBackgroundScreen> shown = background;
    popup->exec();
    // Closed by its own button, or by the window going away.
    if (guard)
        guard->deleteLater();
    if (shown) {
        shown->close();
        shown->deleteLater();
    }
}

void dropBackdrop(QPointer<fadedBackgroundScreen> &background)
{
    if (fadedBackgroundScreen *b = background.data()) {
        // Cleared before closing, so code that runs during close() already sees no backdrop. A
        // second call finds null and does nothing.
        background.clear();
        b->close();
        b->deleteLater();
    }
}

fadedBackgroundScreen::fadedBackgroundScreen(int width, int height, QWidget *parent)
    : QMainWindow(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    // The height is reduced by taskbarAllowance to leave a strip at the bottom of the screen free.
    setGeometry(0, 0, width, height - taskbarAllowance);
    setStyleSheet(QStringLiteral("QMainWindow { background-color: #8CBFD6; }"));
    setWindowOpacity(0.6);
}

void fadedBackgroundScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape closes just the backdrop, not a popup above it. The guarded pointers in
    // runPopupOverBackdrop and dropBackdrop cope with a backdrop that is already closed.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

popupWindow::popupWindow(QLayout *myLayout, bool modal, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    Q_UNUSED(modal)
    if (myLayout)
        setLayout(myLayout);
    // The sheet is read anew for each popup. If the file cannot be opened the popup still works,
    // without the kit's look and without a message.
    QFile sheet(popupStyleSheetPath());
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void popupWindow::keyPressEvent(QKeyEvent *event)
{
    // Leaving a guide or a setting change half-way by Escape would skip its
    // closing steps; only the popup's buttons close it.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would answer Escape with reject() and close the popup.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

gridLayout::gridLayout(QWidget *parent)
    : QGridLayout(parent)
{
    setSpacing(0);
    setContentsMargins(0, 0, 0, 0);
}

buttonLayout::buttonLayout(const QList<QWidget *> &buttons, QWidget *parent)
    : gridLayout(parent)
{
    // Columns run stretch, button, gap, button, stretch: two buttons fill columns 0 to 4, one
    // button columns 0 to 2. The equal stretches at both ends centre the row. An empty list leaves
    // just the two stretches.
    int column = 0;
    addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, column++);
    for (int i = 0; i < buttons.size(); ++i) {
        if (i > 0)
            addItem(new QSpacerItem(buttonGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, column++);
        addWidget(buttons.at(i), 0, column++);
    }
    addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, column++);
}

scrollArea::scrollArea(QWidget *widget, QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setContentsMargins(0, 0, 0, 0);
    // The bars are hidden, but content taller than the area can still be scrolled by wheel or from
    // code.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The widget follows the width and height of the area and scrolls only where its minimum size
    // is larger. setWidget() passes its ownership to the area.
    setWidgetResizable(true);
    setWidget(widget);
}

// The same area with bars that appear when needed. It has no parent yet, so the caller must put it
// into a layout or delete it.
scrollArea *screenScrollArea(QWidget *widget)
{
    auto *area = new scrollArea(widget);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return area;
}

namespace {

// Qt's own drop shadow of an opaque rectangle, drawn at ratio 1 in device
// pixels; its bounding rectangle padded as the widget's is.
class DeviceShadow : public QGraphicsDropShadowEffect {
public:
    // In device pixels; render sets it before asking for the bounding rectangle, which would
    // otherwise leave no room for the blur.
    qreal pad = 0;
    QRectF boundingRectFor(const QRectF &rect) const override
    {
        return rect.united(rect.translated(offset()).adjusted(-pad, -pad, pad, pad));
    }
};

} // namespace

shadow::shadow(qreal blurRadius, qreal xoffset, qreal yoffset, QObject *parent)
    : QGraphicsEffect(parent)
    , radius_(blurRadius)
    , offset_(xoffset, yoffset)
    , colour_(0xAA, 0xAA, 0xAA)
{
}

QRectF shadow::boundingRectFor(const QRectF &rect) const
{
    // The union keeps the card itself inside the area even if the offset moves the shadow far
    // away. A card of 100 x 50 at (0, 0) with radius 10 and offset (0, 2) gives left -10, top -8,
    // right 110, bottom 62.
    return rect.united(rect.translated(offset_).adjusted(-radius_, -radius_, radius_, radius_));
}

void shadow::draw(QPainter *painter)
{
    const QRectF card = sourceBoundingRect(Qt::LogicalCoordinates);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QRectF area = boundingRectFor(card);
    // The picture depends on card size and pixel ratio, not on position, so a moved card reuses
    // it. Radius, offset and colour are not compared: code that changes one of them must also
    // force a new render.
    if (card.size() != pictureFor_ || ratio != pictureRatio_) {
        render(card, area, ratio);
        pictureFor_ = card.size();
        pictureRatio_ = ratio;
        ++renders_;
    }
    for (const Strip &s : strips_) {
        // Strip positions are device pixels counted from the area's corner; dividing by the ratio
        // gives painter units. At ratio 1.5, pixel 30 lies at 20.
        const QPointF at = area.topLeft() + QPointF(s.at) / ratio;
        if (s.tiled.isEmpty())
            painter->drawPixmap(at, s.pixmap);
        else
            painter->drawTiledPixmap(QRectF(at, QSizeF(s.tiled) / ratio), s.pixmap);
    }
    // Painted last, so the card lies over its shadow.
    drawSource(painter);
}

// The shadow in device pixels, kept as the four strips around the card
// (inside it the card paints itself). The blur of a long edge is the same
// all along it away from the corners, so a card longer than a few blur
// widths is blurred at a shortened size and its middle column (row)
// repeated.
void shadow::render(const QRectF &card, const QRectF &area, qreal ratio)
{
    // Old strips go first, so an empty card ends with none and draw paints just the source.
    strips_.clear();
    const QPoint origin = ((card.topLeft() - area.topLeft()) * ratio).toPoint();
    const QSize full = (area.size() * ratio).toSize(), cardPixels = (card.size() * ratio).toSize();
    if (cardPixels.isEmpty() || full.isEmpty())
        return;
    // The length from a card edge beyond which the blur is taken as even. Radius 10, offset (0, 2)
    // and ratio 1 give 4 * 12 + 8 = 56, so a side is cut down to about 2 * 56 + 1 = 113 pixels.
    const int edge = int(std::ceil(4 * (radius_ + std::abs(offset_.x() * ratio) + std::abs(offset_.y() * ratio)))) + 8;
    // An even cut keeps every pixel's place in Qt's half-size blur pass.
    auto shortened = [edge](int length) {
        const int s = std::min(length, 2 * edge + 1);
        // With 113 as the limit, a length of 400 would lose 287 pixels, an odd number, so 114 are
        // kept and 286 cut. A length of 100 is below the limit and stays whole.
        return (length - s) % 2 ? s + 1 : s;
    };
    const QSize small(shortened(cardPixels.width()), shortened(cardPixels.height()));
    const QSize shrink = cardPixels - small;
    QImage img(full - shrink, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read below. The scene owns the
        // rectangle and the rectangle its effect, so both go with it.
        QGraphicsScene scene;
        QGraphicsRectItem *rect = scene.addRect(QRectF(QPointF(0, 0), QSizeF(small)), Qt::NoPen, Qt::white);
        auto *effect = new DeviceShadow;
        effect->pad = radius_ * ratio;
        effect->setBlurRadius(radius_);
        effect->setOffset(offset_ * ratio);
        effect->setColor(colour_);
        rect->setGraphicsEffect(effect);
        const QRectF source = effect->boundingRectFor(rect->rect());
        QPainter p(&img);
        // Source and target have the same size, so nothing is scaled, and the card's corner lands
        // on origin. With origin (10, 8) and a source starting at (-10, -8) the target starts at
        // (0, 0).
        scene.render(&p, QRectF(QPointF(origin) + source.topLeft(), source.size()), source);
    }
    // Pixel (x, y) of the full picture is this one of the shortened.
    auto from = [&](int v, int start, int middle, int cut) {
        // With start 10, middle 57 and cut 286, columns below 67 stay, 67 to 352 all read column
        // 67, and from 353 on 286 is subtracted. Column 419, the last of 420, reads 133, the last
        // of the shortened 134.
        if (cut <= 0 || v < start + middle)
            return v;
        return v >= start + middle + cut ? v - cut : start + middle;
    };
    // Copies a rectangle given in full-picture pixels out of the shortened image and stores it as
    // a strip. An empty tiled size makes draw paint it once; otherwise it is repeated to fill that
    // size.
    auto piece = [&](const QRect &r, const QSize &tiled) {
        QImage part(r.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < r.height(); ++y) {
            const QRgb *src = reinterpret_cast<const QRgb *>(
                img.constScanLine(from(r.top() + y, origin.y(), small.height() / 2, shrink.height())));
            QRgb *dst = reinterpret_cast<QRgb *>(part.scanLine(y));
            for (int x = 0; x < r.width(); ++x)
                dst[x] = src[from(r.left() + x, origin.x(), small.width() / 2, shrink.width())];
        }
        // Lets the pixmap draw at its logical size, matching the positions that draw divides by
        // the ratio.
        part.setDevicePixelRatio(ratio);
        strips_.push_back({r.topLeft(), QPixmap::fromImage(std::move(part)), tiled});
    };
    // The pixels a shortened axis repeats: its middle line, cut + 1 times.
    const int repeatX = origin.x() + small.width() / 2, repeatY = origin.y() + small.height() / 2;
    // A strip cut where it crosses a repeated line: the parts before and
    // after as they are, the line once, drawn repeated.
    auto strip = [&](const QRect &r) {
        // A side the shadow does not reach gives an empty rectangle and needs no strip.
        if (r.isEmpty())
            return;
        auto spans = [](int lo, int hi, int at, int cut) {
            QList<std::pair<int, int>> out; // first, last; a negative last marks the repeated line
            if (cut <= 0 || hi < at || lo > at + cut) {
                out.push_back({lo, hi});
                return out;
            }
            if (lo < at)
                out.push_back({lo, at - 1});
            out.push_back({at, -(std::min(hi, at + cut) - at + 1)});
            if (hi > at + cut)
                out.push_back({at + cut + 1, hi});
            return out;
        };
        for (const auto &[x, xEnd] : spans(r.left(), r.right(), repeatX, shrink.width()))
            for (const auto &[y, yEnd] : spans(r.top(), r.bottom(), repeatY, shrink.height())) {
                const int w = xEnd < 0 ? 1 : xEnd - x + 1, h = yEnd < 0 ? 1 : yEnd - y + 1;
                // Set as soon as one axis repeats; the other keeps its own length. Above a card of
                // 400 pixels with 8 rows of shadow, the middle piece is 1 x 8 pixels drawn over
                // 287 x 8.
                const QSize tiled = xEnd < 0 || yEnd < 0 ? QSize(xEnd < 0 ? -xEnd : w, yEnd < 0 ? -yEnd : h) : QSize();
                piece(QRect(x, y, w, h), tiled);
            }
    };
    const QRect inner(origin, cardPixels);
    // Top and bottom take the full width with the corners, left and right just the rows between,
    // so no pixel is drawn twice. QRect's right() and bottom() name the last pixel inside, hence
    // the steps of one.
    strip(QRect(0, 0, full.width(), inner.top()));
    strip(QRect(QPoint(0, inner.bottom() + 1), QPoint(full.width() - 1, full.height() - 1)));
    strip(QRect(QPoint(0, inner.top()), QPoint(inner.left() - 1, inner.bottom())));
    strip(QRect(QPoint(inner.right() + 1, inner.top()), QPoint(full.width() - 1, inner.bottom())));
}

SVcheckbox::SVcheckbox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setKitSheet(this, "checkbox", checkboxStyle());
}

homeStatusSpacerWgt::homeStatusSpacerWgt(QWidget *parent)
    : QWidget(parent)
{
    // A plain QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("background-color: #DEDEDE; min-height: 42px;"));
    setMinimumHeight(42);
    auto *layout = new gridLayout(this);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
}

} // namespace veska
