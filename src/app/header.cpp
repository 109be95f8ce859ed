/*
 * Lays out the bar over the main screen in a single constructor: clock, update notice, error
 * button and logo, in one three-row grid. The widgets are public and stay passive here; MainWindow
 * connects their clicks, writes the time on its heartbeat and hands the update and error buttons
 * to their controllers.
 */
#include "header.h"

#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QGridLayout>
#include <QPixmap>
#include <QSpacerItem>

namespace veska {

HeaderBar::HeaderBar(int designColumnSize, bool utcClock, QWidget *parent) : QGroupBox(parent), utcClock_(utcClock)
{
    setObjectName(QStringLiteral("header"));
    setStyleSheet(QStringLiteral("QGroupBox#header { background-color: white; border: none; margin: 0px; }"));
    setGraphicsEffect(new shadow(5, 0, 2));

    // Holds just the caption until the window's first beat writes the time behind it; that code
    // reads utcClock() to choose the same caption.
    utcTimeLbl = new QLabel(utcClock ? QStringLiteral("UTC Time:") : QStringLiteral("Local Time:"));
    utcTimeLbl->setObjectName(QStringLiteral("utcTimeLbl"));
    utcTimeLbl->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600; color: #0055A3;"));

    updateHeader_Lbl = new QPushButton;
    updateHeader_Lbl->setFlat(true);
    updateHeader_Lbl->setCursor(Qt::PointingHandCursor);
    updateHeader_Lbl->setIconSize(QSize(24, 24));
    updateHeader_Lbl->setStyleSheet(
        QStringLiteral("background-color: white; border: none; color: red; max-width: 500px;"));

    errorNotification = new QPushButton;
    errorNotification->setObjectName(QStringLiteral("errorNotification"));
    errorNotification->setFlat(true);
    errorNotification->setCursor(Qt::PointingHandCursor);
    errorNotification->setIcon(QIcon(imagePath(QStringLiteral("blank.png"))));
    errorNotification->setIconSize(QSize(24, 24));
    errorNotification->setStyleSheet(QStringLiteral("background-color: white; border: none;"));

    headerLogo = new QLabel;
    headerLogo->setPixmap(QPixmap(imagePath(QStringLiteral("veskaToolbarLarge.png"))));
    headerLogo->setAlignment(Qt::AlignCenter);

    auto *g = new QGridLayout(this);
    g->setContentsMargins(0, 6, 0, 6);
    g->setSpacing(0);
    // The clock and the notice sit in the middle row, while items with a row span of 3 use the
    // bar's full height. The left margin is half the right one, by integer division: a column size
    // of 25 gives 12 and 25 pixels.
    g->addItem(new QSpacerItem(designColumnSize / 2, 18, QSizePolicy::Fixed, QSizePolicy::Fixed), 0, 0, 3, 1);
    g->addWidget(utcTimeLbl, 1, 1);
    g->addItem(new QSpacerItem(30, 18, QSizePolicy::Fixed, QSizePolicy::Fixed), 1, 2);
    g->addWidget(updateHeader_Lbl, 1, 3);
    g->addItem(new QSpacerItem(10, 18, QSizePolicy::Expanding, QSizePolicy::Fixed), 1, 4);
    g->addWidget(errorNotification, 0, 5, 3, 1);
    g->addWidget(headerLogo, 0, 6, 3, 1, Qt::AlignCenter);
    g->addItem(new QSpacerItem(designColumnSize, 18, QSizePolicy::Fixed, QSizePolicy::Fixed), 0, 7, 3, 1);
}

} // namespace veska
