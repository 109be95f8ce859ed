#pragma once

#include "instrumentpage/pagesection.h"

class QLabel;
class QLineEdit;

namespace veska {

class TORVA;
class MyQComboBox;
class toolButton;
class PublishStatusView;
class QualityPanel;

// 6. DATA: where the data files go, their format, the stored variables, the
// rows' MQTT publishing and today's data quality of the logged rows. Filled
// by the setting edits, the publisher and the quality checks.
class DataSection : public PageSection {
    Q_OBJECT
public:
    // scroll: the page's scroll area, which the format list's wheel leaves alone.
    DataSection(const TORVA &instrument, QWidget *scroll, QWidget *parent = nullptr);

    QLineEdit *datafiles_saveto1_LE = nullptr;
    toolButton *saveToBtn1 = nullptr;
    MyQComboBox *format_CB = nullptr;
    QLabel *variables_LE = nullptr;
    toolButton *variables_Btn = nullptr;
    PublishStatusView *publishStatus_View = nullptr; // the rows' MQTT publishing
    QualityPanel *qualityPanel = nullptr; // today's data quality of the logged rows
};

} // namespace veska
