#include "sidemenu.h"

#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace veska {

const QString SideMenu::kHideButtonShade = QStringLiteral(" QPushButton { background-color: #004C8D; }");
const QString SideMenu::kHideRowShade = QStringLiteral(" QWidget { background-color: #004C8D; }");

namespace {
QPushButton *menuButton(const QString &text, const QString &icon, QSize iconSize)
{
    auto *b = new QPushButton(text);
    b->setIcon(QIcon(imagePath(icon)));
    b->setIconSize(iconSize);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
} // namespace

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

SideMenu::SideMenu(const MenuStyles &styles, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sideMenu"));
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
    l->addItem(new QSpacerItem(10, 1000, QSizePolicy::Minimum, QSizePolicy::Expanding));
    l->addWidget(helpCenterBtnWidget);
    l->addWidget(hideMenuBtnWidget);
}

} // namespace veska
