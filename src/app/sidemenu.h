#pragma once

#include "shell/shellstate.h"

#include <QList>
#include <QPushButton>
#include <QWidget>

namespace veska {

// The side menu: one row widget per item, each a 20 px spacer, the button
// and another 20 px spacer. Texts and styles are set by the main window.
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

private:
    QWidget *row(QPushButton *button, int height);
};

} // namespace veska
