// One window per program directory.
#include "shell/windowlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

class TestWindowLock : public QObject {
    Q_OBJECT
private slots:
    void aSecondWindowIsRefusedUntilTheFirstCloses()
    {
        QTemporaryDir dir;
        WindowLock first = lockProgramDirectory(dir.path());
        QVERIFY(first.lock);
        QVERIFY(!first.refused);

        const WindowLock second = lockProgramDirectory(dir.path());
        QVERIFY(!second.lock);
        QVERIFY(second.refused);
        QVERIFY2(second.problem.contains(QDir::toNativeSeparators(dir.path())), qPrintable(second.problem));
        QVERIFY(second.problem.contains(QStringLiteral("already open")));

        // Another program directory is another window's.
        QTemporaryDir other;
        QVERIFY(lockProgramDirectory(other.path()).lock);

        first.lock.reset();
        QVERIFY(lockProgramDirectory(dir.path()).lock);
    }

    // A window that died leaves its lock; the next start takes it over.
    void aDeadWindowsLockIsTakenOver()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("veska.lock")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // QLockFile's own format: process, program, host.
        f.write("2147483646\nveska\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        f.close();
        const WindowLock lock = lockProgramDirectory(dir.path());
        QVERIFY2(lock.lock, qPrintable(lock.problem));
    }

    // A folder that cannot hold the lock is no reason to refuse the window:
    // the window itself reports what is wrong with its folder.
    void aMissingFolderIsNotARefusal()
    {
        QTemporaryDir dir;
        const WindowLock lock = lockProgramDirectory(dir.filePath(QStringLiteral("missing")));
        QVERIFY(!lock.lock);
        QVERIFY(!lock.refused);
        QVERIFY(!lock.problem.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWindowLock)
#include "tst_windowlock.moc"
