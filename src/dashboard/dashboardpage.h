#pragma once

#include "shell/shellstate.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace veska {

class QualityMark;

// Stands in the trend graph's place until the graph widget exists.
class GraphPlaceholder : public QWidget {
    Q_OBJECT
public:
    GraphPlaceholder(int height, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Page 0 of the main stack: the status table of the registered system and
// the "Latest Measurement" section with its control column.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    // name: the first registered system's name, or "" when none is registered.
    DashboardPage(const ScreenTier &tier, const QString &name, bool loggingEnabled, QWidget *parent = nullptr);

    QGroupBox *home_connectStat_GB;
    QList<QLabel *> arrayOfInstLbls, arrayOfStatusDots, arrayOfTimestampLbls, arrayOfGHILbls, arrayOfDNILbls,
        arrayOfDHILbls, arrayOfTempLbls, arrayOfHmdLbls, arrayOfTiltLbls, arrayOfRollLbls, arrayOfMeasLabels;
    QLabel *statGBInst1MeasLbl;
    // The data quality of the first system's last logged row.
    QualityMark *qualityMark;
    QWidget *lastmeasImg;
    QRadioButton *tenMin_RB;
    QRadioButton *allDay_RB;
    QCheckBox *loggingToggle_CB;
    // One list per system slot; slot 0 holds GHI, DNI, DHI, slot 1 stays empty.
    QList<QList<QLabel *>> arrayOfLastMeasInstVarLbls;
    QList<QList<QPushButton *>> arrayOfLastMeasInstColorBtns;
    QList<QList<QPushButton *>> arrayOfLastMeasInstVisBtns;
    QList<QList<QWidget *>> arrayOfLastMeasInstVarWgts;
    QPushButton *clearGraph_Btn;

    // The graph's height: the tier's, lower where the window is too low for
    // the whole card, down to kLowestGraph.
    static constexpr int kLowestGraph = 260;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitGraph();
    int tierGraphHeight_;
    QLayout *graphRow_ = nullptr;
    QPointer<QWidget> view_;
    QWidget *statusTable(const QString &name);
    QWidget *controlColumn(bool systemRegistered, bool loggingEnabled);
};

} // namespace veska
