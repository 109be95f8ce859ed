#include "widgets/stackedwidget.h"

#include <QPainter>

namespace veska {

FaderWidget::FaderWidget(QWidget *oldWidget, QWidget *newWidget)
    : QWidget(newWidget)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The overlay is only a picture; clicks reach the page underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);

    // A page faded over itself shows nothing: it keeps no snapshot (a
    // page-sized picture) and stays hidden while its time line runs.
    const bool samePage = oldWidget == newWidget;
    if (!samePage) {
        old_pixmap = QPixmap(newWidget->size());
        old_pixmap.fill(Qt::transparent);
        oldWidget->render(&old_pixmap);
    }
    pixmap_opacity = 1.0;

    timeline = new QTimeLine(fadeDurationMs, this);
    connect(timeline, &QTimeLine::valueChanged, this, &FaderWidget::animate);
    // The snapshot is as large as the page: it goes the moment the fade
    // ends, not when the deferred delete comes round.
    connect(timeline, &QTimeLine::finished, this, [this] {
        old_pixmap = QPixmap();
        close();
    });
    timeline->setDuration(fadeDurationMs);
    timeline->start();

    move(0, 0);
    resize(newWidget->size());
    if (!samePage)
        show();
}

void FaderWidget::animate(qreal value)
{
    pixmap_opacity = 1.0 - value;
    // At once, not queued: each step of the time line is a frame.
    if (!old_pixmap.isNull())
        repaint();
}

void FaderWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(pixmap_opacity);
    painter.drawPixmap(0, 0, old_pixmap);
}

bool switchRuns(int pageCount, int currentIndex, int targetIndex)
{
    return targetIndex >= 0 && targetIndex < pageCount && currentIndex >= 0 && currentIndex < pageCount;
}

FadingStackedWidget::FadingStackedWidget(QWidget *parent)
    : QStackedWidget(parent)
{
}

void FadingStackedWidget::setCurrentIndex(int index)
{
    if (!switchRuns(count(), currentIndex(), index))
        return;
    // A page that is not shown keeps the size it had when it was last shown;
    // give it the size it is about to get, so the overlay covers all of it.
    QWidget *entered = widget(index);
    entered->setGeometry(currentWidget()->geometry());
    // The overlay goes on before the switch, so the first frame already shows
    // the old page over the new one.
    fader_widget = new FaderWidget(currentWidget(), entered);
    QStackedWidget::setCurrentIndex(index);
}

void FadingStackedWidget::setCurrentWidget(QWidget *page)
{
    setCurrentIndex(indexOf(page));
}

initStackedWidget::initStackedWidget(QWidget *parent)
    : FadingStackedWidget(parent)
{
}

void initStackedWidget::setLogin() { setCurrentIndex(Login); }

mainStackedWidget::mainStackedWidget(QWidget *parent)
    : FadingStackedWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

void mainStackedWidget::setHomePage() { setCurrentIndex(HomePage); }
void mainStackedWidget::setInst1Page() { setCurrentIndex(Inst1Page); }
void mainStackedWidget::setInst2Page() { setCurrentIndex(Inst2Page); }

newInstStackedWidget::newInstStackedWidget(QWidget *parent)
    : FadingStackedWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

void newInstStackedWidget::setInitialScreen() { setCurrentIndex(InitialScreen); }
void newInstStackedWidget::unplugReplugScreen() { setCurrentIndex(UnplugReplugScreen); }
void newInstStackedWidget::setManualAddScreen() { setCurrentIndex(ManualAddScreen); }
void newInstStackedWidget::setAutodetectScreen() { setCurrentIndex(AutodetectScreen); }
void newInstStackedWidget::noInstrumentsDetectedScreen() { setCurrentIndex(NoInstrumentsDetectedScreen); }
void newInstStackedWidget::setDetectingScreen() { setCurrentIndex(DetectingScreen); }

autodetectResultsWidget::autodetectResultsWidget(QWidget *parent)
    : FadingStackedWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

void autodetectResultsWidget::setScreen1() { setCurrentIndex(Screen1); }
void autodetectResultsWidget::setScreen2() { setCurrentIndex(Screen2); }
void autodetectResultsWidget::setScreen3() { setCurrentIndex(Screen3); }

installationGuide::installationGuide(QWidget *parent)
    : FadingStackedWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

void installationGuide::setup() { setCurrentIndex(Setup); }
void installationGuide::loading() { setCurrentIndex(Loading); }
void installationGuide::step1() { setCurrentIndex(Step1); }
void installationGuide::step2() { setCurrentIndex(Step2); }
void installationGuide::step3() { setCurrentIndex(Step3); }

calibrationGuide::calibrationGuide(QWidget *parent)
    : FadingStackedWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

void calibrationGuide::proceedScreen() { setCurrentIndex(ProceedScreen); }
void calibrationGuide::boltsScreen() { setCurrentIndex(BoltsScreen); }
void calibrationGuide::alignment() { setCurrentIndex(Alignment); }
void calibrationGuide::finished() { setCurrentIndex(Finished); }

void selectResultTile(resultsTileOwner &owner, int instIndex)
{
    owner.resultsIndexSelected = instIndex;
    for (int n = 1; n <= 4; ++n) {
        if (QWidget *frame = owner.resultsInnerFrame(n))
            frame->setStyleSheet(QString::fromLatin1(n == instIndex ? kResultTileSelectedStyle
                                                                    : kResultTileUnselectedStyle));
    }
    owner.resultsTileSelected(instIndex);
}

results_widget::results_widget(resultsTileOwner *owner, int index, QWidget *parent)
    : QWidget(parent)
    , instIndex(index)
    , m_owner(owner)
{
}

void results_widget::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_owner && rect().contains(event->position().toPoint()))
        selectResultTile(*m_owner, instIndex);
    QWidget::mouseReleaseEvent(event);
}

} // namespace veska
