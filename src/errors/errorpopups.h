#pragma once

#include "contacts.h"

#include "widgets/customwidgets.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>

namespace veska {

class ErrorLogModel;

// "Oops..." and one message about an operation that went wrong.
class errorPopupWindow : public popupWindow {
    Q_OBJECT
public:
    explicit errorPopupWindow(const QString &message, QWidget *parent = nullptr);

    QLabel *errorMessage_Lbl;
    QPushButton *errorPopupClose_Btn;
};

// The error log viewer: the log's lines, newest first.
class errorNotificationsWindow : public popupWindow {
    Q_OBJECT
public:
    explicit errorNotificationsWindow(ErrorLogModel *model, QWidget *parent = nullptr);

    // What the viewer has to say about its own buttons ("" for nothing).
    void setStatus(const QString &text, bool failure);

    QLabel *errorLogTitle_Lbl;
    QListView *errorList;
    QLabel *errorLogStatus_Lbl;
    QPushButton *errorNotificationsClose_Btn;
    QPushButton *clearErrorLog_Btn;
    QPushButton *saveReport_Btn;
    QPushButton *openErrorLogFolder_Btn;
};

// A configured e-mail address as a "mailto:" link, its text escaped; "" when
// it is not one plain address (shown as text then).
QString mailtoLink(const QString &address);

// The regional phone and e-mail contacts, and what the program is: its
// version and licence.
class contactPopupWindow : public popupWindow {
    Q_OBJECT
public:
    explicit contactPopupWindow(const QList<ContactEntry> &entries, const QString &version = QString(),
                                QWidget *parent = nullptr);

    // Grid rows of the layout: title, then blocks of five rows per block row.
    static constexpr int kTitleRow = 1;
    static constexpr int kFirstBlockRow = 3;
    static constexpr int kRowsPerBlock = 5;
    static constexpr int kLeftColumn = 0, kMiddleColumn = 1, kRightColumn = 2;

    gridLayout *grid;
    QLabel *contactTitle_Lbl;
    QList<QLabel *> regionLbls, phoneLbls, emailLbls; // in region order
    QLabel *about_Lbl;                                // "Veska <version>", the licence
    QPushButton *contactClose_Btn;
};

} // namespace veska
