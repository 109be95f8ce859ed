#include "modalwatchdog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace veska::test {

void watchModalWindows()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || app->property("veskaModalWatchdog").toBool())
        return;
    app->setProperty("veskaModalWatchdog", true);
    auto *timer = new QTimer(app);
    timer->setInterval(200);
    struct Seen {
        QPointer<QWidget> window;
        QDeadlineTimer deadline;
    };
    auto seen = std::make_shared<Seen>();
    QObject::connect(timer, &QTimer::timeout, app, [seen] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != seen->window) {
            seen->window = modal;
            seen->deadline = QDeadlineTimer(kModalDeadlineMs);
            return;
        }
        if (!modal || !seen->deadline.hasExpired())
            return;
        const QString what = QStringLiteral("a modal window stayed open %1 s and was closed: %2 \"%3\" (%4)")
                                 .arg(kModalDeadlineMs / 1000)
                                 .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                                      modal->objectName());
        QTest::qFail(qPrintable(what), __FILE__, __LINE__);
        seen->window = nullptr;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    timer->start();
}

} // namespace veska::test
