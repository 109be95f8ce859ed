// Not a test: grabs the add-instrument popup's six screens and the result
// tiles with two found systems and one of an unknown model into the folder
// given (default /tmp/onboarding-shots).
#include "onboardingrig.h"

#include <QApplication>

using namespace veska;
using namespace veska::test;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/onboarding-shots");
    QDir().mkpath(out);
    Sims sims;
    SimOptions a;
    a.serial = 4321;
    a.firmware = 107;
    sims.add(a);
    SimOptions b;
    b.model = QStringLiteral("B");
    b.serial = 77;
    b.firmware = 12;
    sims.add(b);
    SimOptions c;
    c.serial = 5150;
    sims.add(c).command(QStringLiteral("set sensorModel 5"));
    Rig rig;
    if (!rig.open(sims.ports()))
        return 1;
    addInstrumentPopup *p = rig.popup();
    p->adjustSize();
    const char *names[] = {"0-initial", "1-power-cycle", "2-manual-add", "3-results", "4-no-instruments",
                           "5-detecting"};
    for (int i = 0; i < 6; ++i) {
        p->stack->setCurrentIndex(i);
        QTest::qWait(450); // past the fade
        p->grab().save(out + QStringLiteral("/%1.png").arg(QLatin1String(names[i])));
    }
    // The unknown model's tile, selected: it says so and Save is not offered.
    for (int n = 1; n <= 4; ++n) {
        if (p->tiles[std::size_t(n - 1)].isEmpty() || p->tiles[std::size_t(n - 1)].supported)
            continue;
        p->stack->setCurrentIndex(newInstStackedWidget::AutodetectScreen);
        if (n > 2)
            p->autodetect_scrollRight();
        selectResultTile(*p, n);
        QTest::qWait(450);
        p->grab().save(out + QStringLiteral("/3-results-unsupported.png"));
    }
    return 0;
}
