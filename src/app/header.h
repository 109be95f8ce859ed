#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace veska {

// The header bar: clock, update notice, error notification and logo.
class HeaderBar : public QGroupBox {
    Q_OBJECT
public:
    HeaderBar(int designColumnSize, bool utcClock, QWidget *parent = nullptr);

    // The clock shows UTC, else the computer's local time.
    bool utcClock() const { return utcClock_; }

    QLabel *utcTimeLbl;
    QPushButton *updateHeader_Lbl;
    QPushButton *errorNotification;
    QLabel *headerLogo;

private:
    bool utcClock_;
};

} // namespace veska
