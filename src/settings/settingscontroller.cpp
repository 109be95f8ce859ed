#include "settingscontroller.h"

#include <QWidget>

namespace veska {

QWidget *SettingsController::createInstrumentPage(TORVA &)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("instrumentPage"));
    return page;
}

} // namespace veska
