#pragma once

#include "shell/shellstate.h"

#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace veska {

// The side menu: one row widget per item, each a 20 px spacer, the button
// and another 20 px spacer. It styles itself for the selected item and for
// its collapsed (icons only) and expanded forms; the names of the systems
// come from the main window. Items: 0 the dashboard, 1 and 2 the systems.
class SideMenu : public QWidget {
    Q_OBJECT
public:
    explicit SideMenu(const MenuStyles &styles, QWidget *parent = nullptr);

    QPushButton *menulineBtn;
    QWidget *menulineBtnWidget;
    QPushButton *homeBtn;
    QWidget *homeBtnWidget;
    QPushButton *inst1Btn;
    QWidget *inst1BtnWidget;
    QPushButton *inst2Btn;
    QWidget *inst2BtnWidget;
    QPushButton *addInstBtn;
    QWidget *addInstBtnWidget;
    QPushButton *helpCenterBtn;
    QWidget *helpCenterBtnWidget;
    QPushButton *hideMenuBtn;
    QWidget *hideMenuBtnWidget;
    QList<QPushButton *> arrayOfInstBtns;
    QList<QWidget *> arrayOfInstWidgets;

    // The hide item's darker shade, laid over its button and row styles.
    static const QString kHideButtonShade;
    static const QString kHideRowShade;

    // The dashboard item and the systems' items, the selected one lit.
    void styleSelection(int selected, bool collapsed);
    // Icons only, the selected item kept lit; the logo and the hide item expand it again.
    void collapse(int selected);
    // Icons and texts again; names: the registered systems', systems: how many there are.
    void expand(int selected, const QStringList &names, int systems);

    // The first system's item, shown with its name.
    void showFirstSystem(const QString &name);
    // The systems' items after one was removed: names shown unless collapsed.
    void showSystems(const QStringList &names, int systems, bool collapsed);

signals:
    void collapseClicked();
    void expandClicked();

private:
    QWidget *row(QPushButton *button, int height);
    void wireHide(bool toExpand);

    MenuStyles styles_;
};

} // namespace veska
