#include "widgets/customwidgets.h"

#include "widgets/kitpaths.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSpacerItem>
#include <QWheelEvent>

namespace veska {

namespace {

QString fontFamily()
{
    return QString::fromLatin1(kFontFamilyStyle);
}

// A pressed pill nudges its text down by one pixel.
const QString kPressedShift = QStringLiteral("QPushButton:pressed { padding-top: -15px; padding-bottom: -17px; }");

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
    return QIcon(imagePath(fileName));
}

} // namespace

// ---- labels -------------------------------------------------------------

headerLabel::headerLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setStyleSheet(QStringLiteral("QLabel { %1 font-size: 36px; font-weight: 600; color: black;"
                                 " background-color: #EEEEEE; }")
                      .arg(fontFamily()));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

settingsCategoryLabel::settingsCategoryLabel(const QString &text, const QString &stand2PadSize,
                                             QWidget *parent)
    : QLabel(text, parent)
{
    Q_UNUSED(stand2PadSize)
    setStyleSheet(QStringLiteral("QLabel { %1 font-size: 20px; font-weight: 600; color: #0081E3;"
                                 " padding-top: 24px; padding-bottom: 24px;"
                                 " border: none; border-bottom: 1px solid #0081E3; }")
                      .arg(fontFamily()));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

settingsSubCategoryLabel::settingsSubCategoryLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setStyleSheet(QStringLiteral("QLabel { %1 font-size: 24px; font-weight: 600; min-width: 350px; }")
                      .arg(fontFamily()));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

popupBodyLabel::popupBodyLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setStyleSheet(QStringLiteral("QLabel { %1 font-size: 16px; font-weight: 600; }").arg(fontFamily()));
    setAlignment(Qt::AlignCenter);
}

instructionLabel::instructionLabel(const QString &text, const QString &color, QWidget *parent)
    : QLabel(text, parent)
{
    Q_UNUSED(color)
    setStyleSheet(QStringLiteral("QLabel { %1 font-size: 18px; font-weight: 600; color: #0081E3; }")
                      .arg(fontFamily()));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

readingLabel::readingLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; color: black; border: none;"
                                 " border-bottom: 1px solid #B0B2B2; min-width: 200px; }")
                      .arg(fontFamily()));
    setAlignment(Qt::AlignCenter);
}

varLabel::varLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setStyleSheet(normalStyle());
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

void varLabel::setEditing(bool flag)
{
    m_editing = flag;
    setStyleSheet(flag ? editingStyle() : normalStyle());
}

// ---- buttons ------------------------------------------------------------

namespace {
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
    setToStart();
}

QString greenButton::startStyle()
{
    return greenButtonStyle(QStringLiteral("#33B278"));
}

QString greenButton::stopStyle()
{
    return greenButtonStyle(QStringLiteral("#F05461"));
}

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
    setStyleSheet(styleFor(color));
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
    return color;
}

QString button::styleFor(const QString &color)
{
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
    const int side = size == QLatin1String("small") ? 20 : 24;
    setIconSize(QSize(side, side));
    setStyleSheet(QStringLiteral("QPushButton { background-color: white; border: none; min-width: 34px;"
                                 " max-width: 34px; padding: 0px; padding-top: 7px; border-radius: 0px; }"));
    if (!tooltip.isEmpty())
        setToolTip(tooltip);
}

collapseButton::collapseButton(QWidget *parent)
    : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setIcon(kitIcon(QStringLiteral("downArrow.png")));
    setIconSize(QSize(24, 24));
    setStyleSheet(QStringLiteral("QPushButton { background-color: white; border: none;"
                                 " border-bottom: 1px solid #0081E3; padding-top: 28px; padding-bottom: 27px; }"));
}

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
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding-bottom: 2px; max-width: 20px; }"));
}

// ---- other elements -----------------------------------------------------

MyQComboBox::MyQComboBox(QWidget *scrollWidget, QWidget *parent)
    : QComboBox(parent)
    , m_scrollWidget(scrollWidget)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // An editable box with a read-only line edit is the way to centre the
    // shown text.
    setEditable(true);
    lineEdit()->setReadOnly(true);
    lineEdit()->setAlignment(Qt::AlignCenter);
    lineEdit()->setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("QComboBox::down-arrow { image: url(\"%1\"); width: 14px; height: 14px; }")
                      .arg(imagePath(QStringLiteral("downArrow.png"))));
}

void MyQComboBox::wheelEvent(QWheelEvent *event)
{
    if (hasFocus() || (lineEdit() && lineEdit()->hasFocus())) {
        QComboBox::wheelEvent(event);
        return;
    }
    if (m_scrollWidget) {
        QCoreApplication::sendEvent(m_scrollWidget, event);
        return;
    }
    event->ignore();
}

void runPopupOverBackdrop(QDialog *popup, QPointer<fadedBackgroundScreen> &background, QSize screen, bool modal)
{
    background = new fadedBackgroundScreen(screen.width(), screen.height());
    background->showMaximized();
    if (!modal) {
        popup->show();
        return;
    }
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
        background.clear();
        b->close();
        b->deleteLater();
    }
}

fadedBackgroundScreen::fadedBackgroundScreen(int width, int height, QWidget *parent)
    : QMainWindow(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setGeometry(0, 0, width, height - taskbarAllowance);
    setStyleSheet(QStringLiteral("QMainWindow { background-color: #8CBFD6; }"));
    setWindowOpacity(0.6);
}

void fadedBackgroundScreen::keyPressEvent(QKeyEvent *event)
{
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
    QFile sheet(popupStyleSheetPath());
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void popupWindow::keyPressEvent(QKeyEvent *event)
{
    // Leaving a guide or a setting change half-way by Escape would skip its
    // closing steps; only the popup's buttons close it.
    if (event->key() == Qt::Key_Escape) {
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
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setWidget(widget);
}

namespace {

// Qt's own drop shadow of an opaque rectangle, drawn at ratio 1 in device
// pixels; its bounding rectangle padded as the widget's is.
class DeviceShadow : public QGraphicsDropShadowEffect {
public:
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
    return rect.united(rect.translated(offset_).adjusted(-radius_, -radius_, radius_, radius_));
}

void shadow::draw(QPainter *painter)
{
    const QRectF card = sourceBoundingRect(Qt::LogicalCoordinates);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QRectF area = boundingRectFor(card);
    if (card.size() != pictureFor_ || ratio != pictureRatio_) {
        // The card in device pixels: the blur radius stays in device
        // pixels, the offset and the padding scale with the screen.
        const QSize cardPixels = (card.size() * ratio).toSize();
        const QPointF origin = (card.topLeft() - area.topLeft()) * ratio;
        QImage img((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        if (!cardPixels.isEmpty() && !img.isNull()) {
            QGraphicsScene scene;
            QGraphicsRectItem *rect = scene.addRect(QRectF(QPointF(0, 0), QSizeF(cardPixels)), Qt::NoPen, Qt::white);
            auto *effect = new DeviceShadow;
            effect->pad = radius_ * ratio;
            effect->setBlurRadius(radius_);
            effect->setOffset(offset_ * ratio);
            effect->setColor(colour_);
            rect->setGraphicsEffect(effect);
            const QRectF source = effect->boundingRectFor(rect->rect());
            QPainter p(&img);
            scene.render(&p, QRectF(origin + source.topLeft(), source.size()), source);
            // Only the shadow: the card paints itself over its own area.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(QRectF(origin, QSizeF(cardPixels)), Qt::transparent);
        }
        img.setDevicePixelRatio(ratio);
        picture_ = QPixmap::fromImage(std::move(img));
        pictureFor_ = card.size();
        pictureRatio_ = ratio;
        ++renders_;
    }
    painter->drawPixmap(area.topLeft(), picture_);
    drawSource(painter);
}

SVcheckbox::SVcheckbox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    const QString unchecked = imagePath(QStringLiteral("SVCB_Unchecked.png"));
    const QString checked = imagePath(QStringLiteral("SVCB_Checked.png"));
    setStyleSheet(QStringLiteral("QCheckBox { %1 font-size: 14px; background-color: white; min-width: 150px;"
                                 " spacing: 0px; padding-bottom: 2px; }"
                                 " QCheckBox::indicator { width: 18px; height: 18px; margin-right: 10px; }"
                                 " QCheckBox::indicator:unchecked { image: url(\"%2\"); }"
                                 " QCheckBox::indicator:checked { image: url(\"%3\"); }")
                      .arg(fontFamily(), unchecked, checked));
}

homeStatusSpacerWgt::homeStatusSpacerWgt(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("background-color: #DEDEDE; min-height: 42px;"));
    setMinimumHeight(42);
    auto *layout = new gridLayout(this);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
}

} // namespace veska
