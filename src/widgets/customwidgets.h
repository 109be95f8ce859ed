#pragma once

// The styled widget kit: labels, pill buttons, icon buttons, the wheel-safe
// combo box, the popup frame with its dimmed backdrop, borderless layouts,
// the drop shadow and the check box of the stored-variables list. The kit
// holds no application state; texts, images and sizes come in through the
// constructors, images by file name from the image directory (kitpaths.h).

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsEffect>
#include <QPixmap>
#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <vector>

namespace veska {

// The look's font family, as a style-sheet fragment.
inline constexpr char kFontFamilyStyle[] = "font-family: 'Open Sans', sans-serif;";

struct KitLook;
// The kit's looks, for a screen's KitSheetScope.
QList<KitLook> kitLooks();
// The kit's combo box's arrow.
QString comboArrowStyle();

// ---- labels -------------------------------------------------------------

class headerLabel : public QLabel {
    Q_OBJECT
public:
    explicit headerLabel(const QString &text, QWidget *parent = nullptr);
};

// stand2PadSize is taken for the callers' sake; the label's padding is fixed.
class settingsCategoryLabel : public QLabel {
    Q_OBJECT
public:
    settingsCategoryLabel(const QString &text, const QString &stand2PadSize, QWidget *parent = nullptr);
};

class settingsSubCategoryLabel : public QLabel {
    Q_OBJECT
public:
    explicit settingsSubCategoryLabel(const QString &text, QWidget *parent = nullptr);
};

class popupBodyLabel : public QLabel {
    Q_OBJECT
public:
    explicit popupBodyLabel(const QString &text, QWidget *parent = nullptr);
};

// Instructions are always accent blue; color is taken for the callers' sake.
class instructionLabel : public QLabel {
    Q_OBJECT
public:
    explicit instructionLabel(const QString &text, const QString &color = QStringLiteral("black"),
                              QWidget *parent = nullptr);
};

class readingLabel : public QLabel {
    Q_OBJECT
public:
    explicit readingLabel(const QString &text, QWidget *parent = nullptr);
};

// A setting's caption; its underline turns white while the setting is edited.
class varLabel : public QLabel {
    Q_OBJECT
public:
    explicit varLabel(const QString &text, QWidget *parent = nullptr);
    void setEditing(bool flag);
    bool isEditing() const { return m_editing; }

    static QString normalStyle();
    static QString editingStyle();

private:
    bool m_editing = false;
};

// ---- buttons ------------------------------------------------------------

// Start/stop button: green with the start text, red with the stop text,
// grey while disabled.
class greenButton : public QPushButton {
    Q_OBJECT
public:
    greenButton(const QString &startText, const QString &stopText, QWidget *parent = nullptr);
    void setToStart();
    void setToStop();
    bool showsStop() const { return m_stop; }
    QString startText() const { return m_startText; }
    QString stopText() const { return m_stopText; }

    static QString startStyle();
    static QString stopStyle();

private:
    QString m_startText;
    QString m_stopText;
    bool m_stop = false;
};

// Pill button: "blue", "green" (light blue), "red", "white", or any other
// text used as the background colour.
class button : public QPushButton {
    Q_OBJECT
public:
    button(const QString &text, const QString &color, QWidget *parent = nullptr);
    static QString styleFor(const QString &color);
    static QString backgroundFor(const QString &color);
};

// Square icon button of the settings rows; size "small" gives a 20 px icon,
// anything else 24 px.
class toolButton : public QPushButton {
    Q_OBJECT
public:
    toolButton(const QString &pic, const QString &tooltip, const QString &size, QWidget *parent = nullptr);
};

// The arrow that opens and closes a section of the instrument page.
class collapseButton : public QPushButton {
    Q_OBJECT
public:
    explicit collapseButton(QWidget *parent = nullptr);
    void change();
    bool collapsed = false;
};

class colorButton : public QPushButton {
    Q_OBJECT
public:
    explicit colorButton(const QString &icon, QWidget *parent = nullptr);
};

// ---- other elements -----------------------------------------------------

// A combo box that a passing mouse wheel cannot change: the wheel selects
// only while the box has keyboard focus; otherwise it goes to scrollWidget,
// or on to the parent when there is none.
class MyQComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit MyQComboBox(QWidget *scrollWidget = nullptr, QWidget *parent = nullptr);
    ~MyQComboBox() override;

    void showPopup() override;
    // Whether the list's popup has joined the box (it does when first opened).
    bool popupJoined() const;

protected:
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void joinPopup();

    QPointer<QWidget> m_scrollWidget;
    // Qt builds the list's popup with the box; under a style sheet its ten
    // widgets cost ~80 KB of style state. It waits outside the box, unstyled,
    // until the list is first opened.
    QPointer<QWidget> m_popup;
};

// The dimmed backdrop behind a modal popup.
class fadedBackgroundScreen : public QMainWindow {
    Q_OBJECT
public:
    fadedBackgroundScreen(int width, int height, QWidget *parent = nullptr);
    static constexpr int taskbarAllowance = 48;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Puts up a new dimmed backdrop (kept in background) and the popup over it.
// Modal: runs the popup until it closes, then drops both (unless someone
// else dropped them meanwhile); otherwise shows it and returns.
void runPopupOverBackdrop(QDialog *popup, QPointer<fadedBackgroundScreen> &background, QSize screen, bool modal);
// Closes and drops the backdrop at once; from here on the caller holds none.
void dropBackdrop(QPointer<fadedBackgroundScreen> &background);
// Closes and drops a popup and its backdrop at once: the caller holds
// neither afterwards, whatever slot of the popup is still running.
template <typename P>
void closeWithBackground(QPointer<P> &popup, QPointer<fadedBackgroundScreen> &background)
{
    if (P *p = popup.data()) {
        popup.clear();
        p->close();
        p->deleteLater();
    }
    dropBackdrop(background);
}

// The frame of every modal popup; Escape does not close it, the popup's own
// buttons do. modal is taken for the callers' sake: they run it with exec().
class popupWindow : public QDialog {
    Q_OBJECT
public:
    explicit popupWindow(QLayout *myLayout, bool modal = true, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The layout of every screen: no spacing, no margins.
class gridLayout : public QGridLayout {
    Q_OBJECT
public:
    explicit gridLayout(QWidget *parent = nullptr);
};

// One centred row of buttons, 50 px apart.
class buttonLayout : public gridLayout {
    Q_OBJECT
public:
    explicit buttonLayout(const QList<QWidget *> &buttons, QWidget *parent = nullptr);
    static constexpr int buttonGap = 50;
};

class scrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit scrollArea(QWidget *widget, QWidget *parent = nullptr);
};

// A whole screen's area: like scrollArea, but with scroll bars where the
// screen's fixed sizes do not fit the window (a large display scale).
scrollArea *screenScrollArea(QWidget *widget);

// The kit's drop shadow under a white card: the blur of an opaque
// rectangle, as QGraphicsDropShadowEffect draws it (radius in device
// pixels, offset in logical ones). It depends on the card's size alone,
// so it is blurred once per size and screen scale and kept as the strips
// around the card, the long edges' uniform middles as one repeated line
// each; the card itself is painted directly, never through an
// offscreen copy.
class shadow : public QGraphicsEffect {
    Q_OBJECT
public:
    shadow(qreal blurRadius, qreal xoffset, qreal yoffset, QObject *parent = nullptr);
    QRectF boundingRectFor(const QRectF &rect) const override;
    // How often the picture was blurred (for tests).
    int renders() const { return renders_; }

protected:
    void draw(QPainter *painter) override;

private:
    void render(const QRectF &card, const QRectF &area, qreal ratio);
    qreal radius_;
    QPointF offset_;
    QColor colour_;
    struct Strip {
        QPoint at; // device pixels from the area's corner
        QPixmap pixmap;
        QSize tiled; // when not empty: the pixmap repeated over this many device pixels
    };
    std::vector<Strip> strips_;
    QSizeF pictureFor_;
    qreal pictureRatio_ = 0;
    int renders_ = 0;
};

// Check box of the stored-variables list, drawn with the kit's own boxes.
class SVcheckbox : public QCheckBox {
    Q_OBJECT
public:
    explicit SVcheckbox(const QString &text, QWidget *parent = nullptr);
};

// Grey filler of the dashboard's status header band.
class homeStatusSpacerWgt : public QWidget {
    Q_OBJECT
public:
    explicit homeStatusSpacerWgt(QWidget *parent = nullptr);
};

} // namespace veska
