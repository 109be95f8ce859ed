/*
 * Builds the navigation column and restyles it between an expanded form, with icons and texts, and
 * a collapsed one with icons alone. A click on the hide button, or on the logo while collapsed, is
 * passed on as expandClicked or collapseClicked; the widget does not change its own form in
 * response, so the receiver has to call collapse() or expand(). Both rewire the clicks through
 * wireHide(), so the next click asks for the opposite form. The selected item, the system names
 * and the system count are handed in with the calls that need them. The selection is 0 for the
 * dashboard and 1 or 2 for the system rows.
 */
#include "sidemenu.h"

#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace veska {

// Appended after a menu style sheet, so the leading space keeps the two apart. Setting a style
// sheet replaces the previous one whole, so the shade must be added again whenever the hide row is
// restyled.
const QString SideMenu::kHideButtonShade = QStringLiteral(" QPushButton { background-color: #004C8D; }");
const QString SideMenu::kHideRowShade = QStringLiteral(" QWidget { background-color: #004C8D; }");

namespace {
// The button starts without a parent; the layout in row() gives it one.
QPushButton *menuButton(const QString &text, const QString &icon, QSize iconSize)
{
    auto *b = new QPushButton(text);
    b->setIcon(QIcon(imagePath(icon)));
    b->setIconSize(iconSize);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
} // namespace

// Putting the button in the layout makes the new row widget its parent. Hiding the row therefore
// hides the button and its side gaps together.
QWidget *SideMenu::row(QPushButton *button, int height)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addSpacing(20);
    l->addWidget(button);
    l->addSpacing(20);
    w->setFixedHeight(height);
    return w;
}

SideMenu::SideMenu(const MenuStyles &styles, QWidget *parent) : QWidget(parent), styles_(styles)
{
    setObjectName(QStringLiteral("sideMenu"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background-color: #0055A3; padding: 0px 0px 0px 0px; margin: 0px 0px 0px 0px;"));

    const QSize icon24(24, 24);
    menulineBtn = menuButton(QString(), QStringLiteral("LOGO-BRENMOwhite.png"), QSize(65, 25));
    menulineBtn->unsetCursor(); // the logo does nothing while the menu is expanded
    homeBtn = menuButton(tr("  Dashboard"), QStringLiteral("sharp-dashboard-24px.png"), icon24);
    inst1Btn = menuButton(QString(), QStringLiteral("branch_down.png"), icon24);
    inst2Btn = menuButton(QString(), QStringLiteral("branch_down.png"), icon24);
    addInstBtn = menuButton(tr("  Add System"), QStringLiteral("addInstWhite.png"), icon24);
    helpCenterBtn = menuButton(tr("  Contact"), QStringLiteral("baseline-contact_support-24px.png"), icon24);
    hideMenuBtn = menuButton(tr("  Hide Menu"), QStringLiteral("baseline-expand_more-1.png"), icon24);

    menulineBtnWidget = row(menulineBtn, 55);
    homeBtnWidget = row(homeBtn, 48);
    inst1BtnWidget = row(inst1Btn, 48);
    inst2BtnWidget = row(inst2Btn, 48);
    addInstBtnWidget = row(addInstBtn, 48);
    helpCenterBtnWidget = row(helpCenterBtn, 48);
    hideMenuBtnWidget = row(hideMenuBtn, 48);
    // Index 0 is the first system and index 1 the second, which is selection value minus one. Both
    // lists must keep the same order.
    arrayOfInstBtns = {inst1Btn, inst2Btn};
    arrayOfInstWidgets = {inst1BtnWidget, inst2BtnWidget};

    for (QPushButton *b : {menulineBtn, inst1Btn, inst2Btn, addInstBtn, helpCenterBtn})
        b->setStyleSheet(styles.menuBtnsStyle);
    homeBtn->setStyleSheet(styles.menuBtnSelStyle);
    hideMenuBtn->setStyleSheet(styles.menuBtnsStyle + kHideButtonShade);
    for (QWidget *w : {menulineBtnWidget, inst1BtnWidget, inst2BtnWidget, addInstBtnWidget, helpCenterBtnWidget})
        w->setStyleSheet(styles.menuWgtStyle);
    homeBtnWidget->setStyleSheet(styles.menuWgtSelStyle);
    hideMenuBtnWidget->setStyleSheet(styles.menuWgtStyle + kHideRowShade);

    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addSpacing(5);
    l->addWidget(menulineBtnWidget);
    l->addSpacing(40);
    l->addWidget(homeBtnWidget);
    l->addWidget(inst1BtnWidget);
    l->addWidget(inst2BtnWidget);
    l->addWidget(addInstBtnWidget);
    // The expanding spacer takes up the spare height, which keeps the contact and hide rows at the
    // bottom.
    l->addItem(new QSpacerItem(10, 1000, QSizePolicy::Minimum, QSizePolicy::Expanding));
    l->addWidget(helpCenterBtnWidget);
    l->addWidget(hideMenuBtnWidget);
    wireHide(false);
}

// Restyles just the dashboard and the two system rows, button and row widget alike. With selected
// 2, the loop's i = 1 matches and the second system gets the selected style, while the dashboard
// and first system get the plain one.
void SideMenu::styleSelection(int selected, bool collapsed)
{
    const MenuStyles &s = styles_;
    const bool c = collapsed;
    homeBtn->setStyleSheet(selected == 0 ? (c ? s.menuBtnSelStyleClps : s.menuBtnSelStyle)
                                         : (c ? s.menuBtnsStyleClps : s.menuBtnsStyle));
    homeBtnWidget->setStyleSheet(selected == 0 ? (c ? s.menuWgtSelStyleClps : s.menuWgtSelStyle)
                                               : (c ? s.menuWgtStyleClps : s.menuWgtStyle));
    for (int i = 0; i < 2; ++i) {
        const bool sel = selected == i + 1;
        arrayOfInstBtns[i]->setStyleSheet(sel ? (c ? s.menuBtnSelStyleClps : s.menuBtnSelStyle)
                                              : (c ? s.menuBtnsStyleClps : s.menuBtnsStyle));
        arrayOfInstWidgets[i]->setStyleSheet(sel ? (c ? s.menuWgtSelStyleClps : s.menuWgtSelStyle)
                                                 : (c ? s.menuWgtStyleClps : s.menuWgtStyle));
    }
}

void SideMenu::wireHide(bool toExpand)
{
    // Drops every connection from these buttons to this menu before making new ones. Without it,
    // repeated switches would pile up connections and one click would emit several signals, even
    // opposite ones.
    hideMenuBtn->disconnect(this);
    menulineBtn->disconnect(this);
    if (toExpand) {
        connect(hideMenuBtn, &QPushButton::clicked, this, &SideMenu::expandClicked);
        connect(menulineBtn, &QPushButton::clicked, this, &SideMenu::expandClicked);
    } else {
        connect(hideMenuBtn, &QPushButton::clicked, this, &SideMenu::collapseClicked);
    }
}

void SideMenu::collapse(int selected)
{
    const MenuStyles &s = styles_;
    // Every button in the list goes plain first and the selected one is restyled further down, so
    // that order matters. The hide button is left out and keeps its shaded style.
    for (QPushButton *b : {menulineBtn, homeBtn, helpCenterBtn, inst1Btn, inst2Btn, addInstBtn})
        b->setStyleSheet(s.menuBtnsStyleClps);
    hideMenuBtn->setIcon(QIcon(imagePath(QStringLiteral("baseline-expand_more-24px.png"))));
    hideMenuBtn->setIconSize(QSize(24, 24));
    menulineBtn->setIcon(QIcon(imagePath(QStringLiteral("menuLines.png"))));
    menulineBtn->setIconSize(QSize(24, 24));
    for (QPushButton *b : {homeBtn, helpCenterBtn, inst1Btn, inst2Btn, addInstBtn, hideMenuBtn})
        b->setText(QString());
    for (QWidget *w : {menulineBtnWidget, homeBtnWidget, inst1BtnWidget, inst2BtnWidget, addInstBtnWidget,
                       helpCenterBtnWidget})
        w->setStyleSheet(s.menuWgtStyleClps);
    hideMenuBtnWidget->setStyleSheet(s.menuWgtStyleClps + kHideRowShade);
    if (selected == 0) {
        homeBtn->setStyleSheet(s.menuBtnSelStyleClps);
        homeBtnWidget->setStyleSheet(s.menuWgtSelStyleClps);
    } else {
        // Selection 2 gives index 1, the second system; any other nonzero value gives index 0.
        const int i = selected == 2 ? 1 : 0;
        arrayOfInstBtns[i]->setStyleSheet(s.menuBtnSelStyleClps);
        arrayOfInstWidgets[i]->setStyleSheet(s.menuWgtSelStyleClps);
    }
    wireHide(true);
    menulineBtn->setCursor(Qt::PointingHandCursor);
}

// Undoes collapse(): icons, texts, styles and clicks. It does not change which system rows are
// visible; showSystems() does that.
void SideMenu::expand(int selected, const QStringList &names, int systems)
{
    const MenuStyles &s = styles_;
    menulineBtn->setIcon(QIcon(imagePath(QStringLiteral("LOGO-BRENMOwhite.png"))));
    menulineBtn->setIconSize(QSize(65, 25));
    menulineBtn->disconnect(this);
    menulineBtn->unsetCursor();
    menulineBtn->setStyleSheet(s.menuBtnsStyle);
    menulineBtnWidget->setStyleSheet(s.menuWgtStyle);

    homeBtn->setText(tr("  Dashboard"));
    helpCenterBtn->setText(tr("  Contact"));
    helpCenterBtn->setStyleSheet(s.menuBtnsStyle);
    helpCenterBtnWidget->setStyleSheet(s.menuWgtStyle);
    // Bounded by both the two buttons and the names given. With one name, the second button keeps
    // its present text, which is empty after collapse().
    for (int i = 0; i < 2 && i < names.size(); ++i)
        arrayOfInstBtns[i]->setText(QStringLiteral("  ") + names[i]);
    // Covers the dashboard and system rows; the other rows are restyled one by one around this
    // call.
    styleSelection(selected, false);
    addInstBtn->setText(systems >= 1 ? tr("  Add New System") : tr("  Add System"));
    addInstBtn->setStyleSheet(s.menuBtnsStyle);
    addInstBtnWidget->setStyleSheet(s.menuWgtStyle);

    hideMenuBtn->setIcon(QIcon(imagePath(QStringLiteral("baseline-expand_more-1.png"))));
    hideMenuBtn->setText(tr("  Hide Menu"));
    wireHide(false);
    hideMenuBtnWidget->setStyleSheet(s.menuWgtStyle + kHideRowShade);
}

void SideMenu::showFirstSystem(const QString &name)
{
    arrayOfInstBtns[0]->setText(QStringLiteral("  ") + name);
    arrayOfInstWidgets[0]->show();
}

void SideMenu::showSystems(const QStringList &names, int systems, bool collapsed)
{
    // Clears the old name first, so with no systems, or while collapsed, the first button holds
    // just the two spaces.
    arrayOfInstBtns[0]->setText(QStringLiteral("  "));
    for (int i = 0; i < arrayOfInstWidgets.size(); ++i) {
        // With systems = 1 and the menu expanded, row 0 gets its name and is shown, and row 1 is
        // hidden. While collapsed, visibility still follows the count but names are held back;
        // expand() fills them in. value() yields an empty string if the list is shorter than the
        // count.
        if (i < systems && !collapsed)
            arrayOfInstBtns[i]->setText(QStringLiteral("  ") + names.value(i));
        arrayOfInstWidgets[i]->setVisible(i < systems);
    }
}

} // namespace veska
