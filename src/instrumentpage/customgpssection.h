#pragma once

#include "instrumentpage/pagesection.h"

#include <QList>

class QLabel;
class QLineEdit;

namespace veska {

class greenButton;
class readingLabel;

// 4. CUSTOM TIME & LOCATION (TX-7RX Arvo): the date, time and place to run
// on, SET / STOP, and the time and place the unit runs on. While custom GPS
// runs the four readings stand where the inputs were.
class CustomGpsSection : public PageSection {
    Q_OBJECT
public:
    explicit CustomGpsSection(QWidget *parent = nullptr);

    QLineEdit *dateInput_LE = nullptr, *timeInput_LE = nullptr, *latitudeInput_LE = nullptr,
              *longitudeInput_LE = nullptr;
    QLabel *manGPS_date_Reading_Lbl = nullptr, *manGPS_time_Reading_Lbl = nullptr, *manGPS_lat_Reading_Lbl = nullptr,
           *manGPS_long_Reading_Lbl = nullptr;
    // Why the inputs were refused ("" hides it).
    QLabel *manualGPSNote_Lbl = nullptr;
    greenButton *beginManualGPS_Btn = nullptr;
    readingLabel *currentTimeLocation_LE = nullptr;

    QList<QLineEdit *> inputs() const;
    QList<QLabel *> readings() const;
    // The readings in the inputs' place (custom GPS runs), or the inputs.
    void showReadings(bool shown);
};

} // namespace veska
