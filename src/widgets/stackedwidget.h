#pragma once

// Page stacks that cross-fade: a snapshot of the page being left lies over
// the page being entered and fades out, so the new page shows through it.

#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QTimeLine>
#include <QWidget>

namespace veska {

// Fade overlay; a child of the page being entered. It deletes itself when
// its fade ends, so a long session does not pile up overlays.
class FaderWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int fadeDurationMs = 333;

    FaderWidget(QWidget *oldWidget, QWidget *newWidget);

    QPixmap old_pixmap;
    qreal pixmap_opacity = 1.0;
    QTimeLine *timeline = nullptr;

public slots:
    void animate(qreal value);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Whether a switch from currentIndex to targetIndex of a stack holding
// pageCount pages runs (and fades): only a target that holds a page does,
// and only while a page is shown to fade from.
bool switchRuns(int pageCount, int currentIndex, int targetIndex);

// The common switch of the six stacks. setCurrentIndex hides the stacked
// widget's own one: it lays the fade over the entered page first.
class FadingStackedWidget : public QStackedWidget {
    Q_OBJECT
public:
    explicit FadingStackedWidget(QWidget *parent = nullptr);

    // The last overlay created; null once it has finished.
    QPointer<FaderWidget> fader_widget;

public slots:
    void setCurrentIndex(int index);
    void setCurrentWidget(QWidget *page);
};

class initStackedWidget : public FadingStackedWidget {
    Q_OBJECT
public:
    explicit initStackedWidget(QWidget *parent = nullptr);
    enum Page { Login = 0 };
public slots:
    void setLogin();
};

class mainStackedWidget : public FadingStackedWidget {
    Q_OBJECT
public:
    explicit mainStackedWidget(QWidget *parent = nullptr);
    enum Page { HomePage = 0, Inst1Page = 1, Inst2Page = 2 };
    // The screens the menu switches between (a system's page may be made
    // only when first shown), raised and lowered by the owners.
    int numberOfWidgets = 0;
public slots:
    void setHomePage();
    void setInst1Page();
    void setInst2Page();
};

class newInstStackedWidget : public FadingStackedWidget {
    Q_OBJECT
public:
    explicit newInstStackedWidget(QWidget *parent = nullptr);
    enum Page {
        InitialScreen = 0,
        UnplugReplugScreen = 1,
        ManualAddScreen = 2,
        AutodetectScreen = 3,
        NoInstrumentsDetectedScreen = 4,
        DetectingScreen = 5
    };
public slots:
    void setInitialScreen();
    void unplugReplugScreen();
    void setManualAddScreen();
    void setAutodetectScreen();
    void noInstrumentsDetectedScreen();
    void setDetectingScreen();
};

class autodetectResultsWidget : public FadingStackedWidget {
    Q_OBJECT
public:
    explicit autodetectResultsWidget(QWidget *parent = nullptr);
    enum Page { Screen1 = 0, Screen2 = 1, Screen3 = 2 };
public slots:
    void setScreen1();
    void setScreen2();
    void setScreen3();
};

class installationGuide : public FadingStackedWidget {
    Q_OBJECT
public:
    explicit installationGuide(QWidget *parent = nullptr);
    enum Page { Setup = 0, Loading = 1, Step1 = 2, Step2 = 3, Step3 = 4 };
public slots:
    void setup();
    void loading();
    void step1();
    void step2();
    void step3();
};

class calibrationGuide : public FadingStackedWidget {
    Q_OBJECT
public:
    explicit calibrationGuide(QWidget *parent = nullptr);
    enum Page { ProceedScreen = 0, BoltsScreen = 1, Alignment = 2, Finished = 3 };
public slots:
    void proceedScreen();
    void boltsScreen();
    void alignment();
    void finished();
};

// ---- result tiles of the autodetect results screen ----------------------

inline constexpr char kResultTileSelectedStyle[] = "border: 3px solid #009ADC;";
inline constexpr char kResultTileUnselectedStyle[] = "border: 1px solid gray;";

// What a result tile changes on its owner (the holder of the results screen).
class resultsTileOwner {
public:
    virtual ~resultsTileOwner() = default;
    // 0: no tile selected; 1 to 4: that tile.
    int resultsIndexSelected = 0;
    // The inner frame of tile n, 1 to 4 (inst1_widget_inner ... inst4_widget_inner).
    virtual QWidget *resultsInnerFrame(int instIndex) const = 0;
    // Told after tile n was selected.
    virtual void resultsTileSelected(int instIndex) { Q_UNUSED(instIndex) }
};

// Selects tile n: its frame gets the selected border, the other three the
// plain one, and the owner's resultsIndexSelected becomes n.
void selectResultTile(resultsTileOwner &owner, int instIndex);

class results_widget : public QWidget {
    Q_OBJECT
public:
    results_widget(resultsTileOwner *owner, int instIndex, QWidget *parent = nullptr);
    int instIndex;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    resultsTileOwner *m_owner;
};

} // namespace veska
