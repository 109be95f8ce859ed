#pragma once

#include "widgets/customwidgets.h"

#include <QList>
#include <QPushButton>
#include <QSet>
#include <QStringList>

namespace veska {

// "Logging Variables": one box per stored-variable option in two columns
// (the first 15, then the rest), checked when the option is logged now.
// Options in `unavailable` (the model's map lacks them) are shown disabled
// and unchecked. The popup only shows and forwards; saving is the
// controller's.
class storedVariablesPopupWindow : public popupWindow {
    Q_OBJECT
public:
    storedVariablesPopupWindow(const QStringList &options, const QStringList &loggingVariables,
                               const QSet<QString> &unavailable, QWidget *parent = nullptr);

    static constexpr int kFirstColumnRows = 15;

    // Parallel to the options.
    QList<SVcheckbox *> arrayOfSVCBs;
    QPushButton *close_Btn = nullptr;
    QPushButton *save_Btn = nullptr;

    QList<bool> checkedStates() const;
};

// "System Status Flags": the status text split at its commas, one red line
// per flag. The list is the one given when the popup opened.
class statusFlagsPopupWindow : public popupWindow {
    Q_OBJECT
public:
    explicit statusFlagsPopupWindow(const QString &statusFlags, QWidget *parent = nullptr);

    QLabel *title_Lbl = nullptr;
    QList<QLabel *> flagLabels;
    QPushButton *close_Btn = nullptr;
};

} // namespace veska
