#pragma once
// A main window on a temporary program directory whose extra ports are
// simulated units, with popups left open for the test to drive.
#include "app/mainwindow.h"
#include "onboarding/addinstrumentpopup.h"
#include "onboarding/onboardingcontroller.h"

#include "programdir.h"
#include "simharness.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace veska::test {

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// A program directory as installed, with no system registered.
struct ProgramDir : ProgramDirectory {
    ProgramDir() { writePreferences({}, {}); }
    QString settings() const { return QString::fromUtf8(readAll(path() + QStringLiteral("/Settings/settings.txt"))); }
};

// Several units at once, each on its own pseudo-terminal.
struct Sims {
    std::vector<std::unique_ptr<SimHarness>> units;
    SimHarness &add(SimOptions o = {}, bool silent = false)
    {
        units.push_back(std::make_unique<SimHarness>(o));
        SimHarness &s = *units.back();
        if (!s.start())
            qFatal("torva-sim did not start: %s", qPrintable(s.errorText()));
        if (silent)
            s.command(QStringLiteral("silent on"));
        return s;
    }
    QStringList ports() const
    {
        QStringList p;
        for (const auto &u : units)
            p << u->portPath();
        return p;
    }
};

class Rig {
public:
    static constexpr std::chrono::milliseconds kProbeTimeout{300};

    ProgramDir dir;
    std::unique_ptr<MainWindow> w;

    // Builds the window and presses CONNECT. With no system registered the
    // popup opens and autodetect runs once; the rig waits for it to end.
    bool open(const QStringList &ports, bool waitForStartSearch = true)
    {
        OnboardingController::setModalForTests(false);
        w = std::make_unique<MainWindow>(1600, 900, InstallationSettings{dir.path(), ports});
        w->onboardingController->setProbeTimeoutForTests(kProbeTimeout);
        // Only the units the test made, whatever this machine has.
        w->onboardingController->setPortEnumerationForTests([ports] { return ports; });
        if (!w->connectBtn)
            return false;
        QTest::mouseClick(w->connectBtn, Qt::LeftButton);
        if (waitForStartSearch && popup()) {
            w->set_UTC_TimeChange(); // the start-up tick
            return waitWhileDetecting();
        }
        return true;
    }
    OnboardingController &ctl() { return *w->onboardingController; }
    addInstrumentPopup *popup() { return ctl().popup(); }
    int screen() { return popup() ? popup()->stack->currentIndex() : -1; }
    bool waitWhileDetecting(int ms = 8000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QTest::qWait(20);
            if (screen() != newInstStackedWidget::DetectingScreen)
                return true;
        }
        return false;
    }
    void click(QPushButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    static void choose(QComboBox *box, const QString &text) { box->setCurrentIndex(box->findText(text)); }
};

} // namespace veska::test
