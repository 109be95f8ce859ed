#pragma once

#include "widgets/customwidgets.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>

namespace veska {

// The information popup of a newer version: title, one label per note line
// (plain text: notes come from outside), Close and Download.
class updateInfoPopup : public popupWindow {
    Q_OBJECT
public:
    // title: "Firmware Version: 1.0.5" or "Veska Version: 1.0.1.0"
    updateInfoPopup(const QString &title, const QStringList &notes, QWidget *parent = nullptr);

    QLabel *title_Lbl;
    QList<QLabel *> note_Lbls;
    QPushButton *close_Btn;
    QPushButton *download_Btn;
};

// The install popup of the software UPDATE button: Close and Install.
class updateSoftwarePopup : public popupWindow {
    Q_OBJECT
public:
    explicit updateSoftwarePopup(const QString &version, QWidget *parent = nullptr);

    QLabel *title_Lbl;
    QPushButton *upR_close_Btn;
    QPushButton *install_Btn;
};

// One sentence to the user and Close (an installer that was not started).
class updateNoticePopup : public popupWindow {
    Q_OBJECT
public:
    explicit updateNoticePopup(const QString &sentence, QWidget *parent = nullptr);

    QLabel *text_Lbl;
    QPushButton *close_Btn;
};

} // namespace veska
