// Not a test: grabs the dashboard and the instrument page while the
// application polls a simulated unit. Usage (with the simulator's environment,
// see scripts/run-benchmarks.sh): shots_dashboardlive STAGED_DIR OUT_DIR [A|B]
#include "app/mainwindow.h"
#include "instrument/torva.h"

#include "simharness.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString staged = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString simModel = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("A");
    const QString model = simModel == QLatin1String("B") ? QStringLiteral("TX4-Arvo") : QStringLiteral("TX-7RX Arvo");
    QDir().mkpath(out);

    test::SimOptions o;
    o.model = simModel;
    test::SimHarness sim(o);
    if (!sim.start())
        return 1;
    QTemporaryDir dir;
    for (const char *sub : {"/Style", "/Images", "/Settings"}) {
        QDirIterator it(staged + QLatin1String(sub), QDir::Files);
        QDir().mkpath(dir.path() + QLatin1String(sub));
        while (it.hasNext()) {
            const QString src = it.next();
            QFile::copy(src, dir.path() + QLatin1String(sub) + QLatin1Char('/') + QFileInfo(src).fileName());
        }
    }
    QString name = model;
    name.remove(QLatin1Char(' '));
    QFile prefs(dir.path() + QStringLiteral("/Settings/settings.txt"));
    prefs.open(QIODevice::WriteOnly | QIODevice::Truncate);
    prefs.write("instrumentList = " + name.toUtf8() + "\nserialNoList = 1234\ntimeDisplay = UTC\ngraphFileDate = x\n");
    prefs.close();
    {
        TORVA t(name, QStringLiteral("1234"), dir.path());
        t.model = model;
        t.comport = sim.portPath();
        t.parity = Parity::Even;
        t.menuIconPath = t.menuIconLitePath = dir.path() + QStringLiteral("/Images/sharp-settings-24px.png");
        t.saveSettings();
    }

    MainWindow w(1920, 1080, {dir.path(), {sim.portPath()}});
    w.resize(1920, 1080);
    w.show();
    w.connectBtn->click();
    QTest::qWait(3500);
    const QString tag = QStringLiteral("/model") + simModel;
    w.grab().save(out + tag + QStringLiteral("-dashboard.png"));
    w.instPageInit(1);
    QTest::qWait(1500);
    w.grab().save(out + tag + QStringLiteral("-page-top.png"));
    if (auto *area = w.arrayOfInstPages.front()->findChild<QScrollArea *>()) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
        QTest::qWait(1200);
        w.grab().save(out + tag + QStringLiteral("-page-middle.png"));
    }
    w.close();
    return 0;
}
