/*
 * Builds the form for a custom date, time and position, with the button that starts or stops it
 * and a field for the current time and location. Each input shares a grid cell with a hidden
 * reading, and showReadings swaps the two sets. It changes visibility alone, so the readings'
 * texts must be filled separately. No signals are connected here.
 */
#include "instrumentpage/customgpssection.h"

#include "instrumentpage/sectionkit.h"

#include "instrumentpage/pagelogic.h"
#include "widgets/customwidgets.h"

#include <QHBoxLayout>
#include <QDate>
#include <QLabel>
#include <QLineEdit>

namespace veska {

using namespace pagekit;

CustomGpsSection::CustomGpsSection(QWidget *parent)
    : PageSection("manualGPS_sectionWidget", parent)
{
    Rows r(this);
    r.put(plainText(tr("Manually set custom timestamp and location.")), LeftLabel, 4);
    r.next();
    r.gap(30);

    // Four inputs 10 px apart, their readings hidden in the same cells.
    auto *inputs = new gridLayout;
    // Spacing is zero because the 10 px gaps are columns of their own, added in the loop.
    inputs->setHorizontalSpacing(0);
    const QString readingStyle = greyFieldStyle(QStringLiteral("min-width: 172px; max-width: 172px;"));
    // Each entry gives the input's member, object name and starting text, then the reading's
    // member and name, then the caption. The members are set in the loop through these addresses.
    // In Qt's date format MM is the month; mm would be minutes.
    const QList<std::tuple<QLineEdit **, const char *, QString, QLabel **, const char *, QString>> cells{
        {&dateInput_LE, "dateInput_LE", QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")),
         &manGPS_date_Reading_Lbl, "manGPS_date_Reading_Lbl", tr("Date (mm/dd/yyyy)")},
        {&timeInput_LE, "timeInput_LE", QStringLiteral("00:00"), &manGPS_time_Reading_Lbl, "manGPS_time_Reading_Lbl",
         tr("UTC Time (hh:mm)")},
        {&latitudeInput_LE, "latitudeInput_LE", QStringLiteral("0.0"), &manGPS_lat_Reading_Lbl,
         "manGPS_lat_Reading_Lbl", tr("Latitude")},
        {&longitudeInput_LE, "longitudeInput_LE", QStringLiteral("0.0"), &manGPS_long_Reading_Lbl,
         "manGPS_long_Reading_Lbl", tr("Longitude")},
    };
    int column = 0;
    for (const auto &[input, inputName, text, reading, readingName, caption] : cells) {
        // A spacer column goes before every input but the first, so the inputs land in columns 0,
        // 2, 4 and 6 and the loop leaves column at 7.
        if (column > 0)
            inputs->addItem(new QSpacerItem(10, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, column++);
        *input = named(new QLineEdit(text), inputName);
        (*input)->setAlignment(Qt::AlignCenter);
        (*input)->setStyleSheet(plainInputStyle());
        inputs->addWidget(*input, 0, column);
        *reading = named(new QLabel, readingName);
        (*reading)->setAlignment(Qt::AlignCenter);
        (*reading)->setStyleSheet(readingStyle);
        (*reading)->setFixedWidth(172);
        (*reading)->hide();
        // The reading was hidden explicitly, so it stays hidden when the section is first shown.
        inputs->addWidget(*reading, 0, column);
        auto *cap = new QLabel(caption);
        cap->setAlignment(Qt::AlignCenter);
        cap->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 12px; color: #6E6E6E; padding-top: 4px; }").arg(fontStyle()));
        inputs->addWidget(cap, 1, column);
        ++column;
    }
    // Column 7 takes up the spare width, which keeps the four inputs together on the left.
    inputs->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, column);
    inputs->setColumnStretch(column, 1);
    r.grid()->addLayout(inputs, r.row(), LeftLabel, 1, RightValue + 1);
    r.next();
    manualGPSNote_Lbl = noteLabel("manualGPSNote_Lbl");
    r.put(manualGPSNote_Lbl, LeftLabel, RightValue + 1);
    r.next();
    r.gap(30);

    auto *row = new QHBoxLayout;
    row->setSpacing(20);
    beginManualGPS_Btn = named(new greenButton(tr("SET"), tr("STOP")), "beginManualGPS_Btn");
    row->addWidget(beginManualGPS_Btn);
    row->addSpacing(20);
    row->addWidget(new varLabel(tr("Current Time & Location:")));
    currentTimeLocation_LE = named(new readingLabel(QString()), "currentTimeLocation_LE");
    // The field and the blank after it both have stretch 1, so width beyond the minimum is divided
    // between them.
    currentTimeLocation_LE->setMinimumWidth(420);
    row->addWidget(currentTimeLocation_LE, 1);
    row->addStretch(1);
    r.grid()->addLayout(row, r.row(), LeftLabel, 1, RightValue + 1);
    r.next();
}

QList<QLineEdit *> CustomGpsSection::inputs() const
{
    // Same order as readings(): date, time, latitude, longitude. Code that pairs the two lists by
    // position depends on it.
    return {dateInput_LE, timeInput_LE, latitudeInput_LE, longitudeInput_LE};
}

QList<QLabel *> CustomGpsSection::readings() const
{
    return {manGPS_date_Reading_Lbl, manGPS_time_Reading_Lbl, manGPS_lat_Reading_Lbl, manGPS_long_Reading_Lbl};
}

void CustomGpsSection::showReadings(bool shown)
{
    for (QLabel *l : readings())
        l->setVisible(shown);
    for (QLineEdit *e : inputs())
        e->setVisible(!shown);
}

} // namespace veska
