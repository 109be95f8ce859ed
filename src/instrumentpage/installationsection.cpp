/*
 * Builds a line of guide text above a row with the BEGIN button and a red waiting message, and
 * switches between those two. The button starts disabled and the message hidden, so the reason for
 * the wait appears only after the first showInstallEnabled(false).
 */
#include "instrumentpage/installationsection.h"

#include "instrumentpage/sectionkit.h"

#include "widgets/customwidgets.h"

#include <QHBoxLayout>
#include <QLabel>

namespace veska {

using namespace pagekit;

InstallationSection::InstallationSection(QWidget *parent)
    : PageSection("install_sectionWidget", parent)
{
    Rows r(this);
    r.put(plainText(tr("Step through guide to installation.")), LeftLabel, 4);
    r.next();
    r.gap(30);
    beginInstall_Btn = named(new greenButton(tr("BEGIN"), tr("BEGIN")), "beginInstall_Btn");
    beginInstall_Btn->setEnabled(false);
    auto *row = new QHBoxLayout;
    row->setSpacing(20);
    row->addWidget(beginInstall_Btn);
    installMessage = named(new QLabel(tr("Waiting for GPS signal...")), "installMessage");
    installMessage->setStyleSheet(
        QStringLiteral("QLabel { %1 font-size: 14px; color: red; min-height: 42px; }").arg(fontStyle()));
    installMessage->hide();
    row->addWidget(installMessage);
    row->addStretch(1);
    r.grid()->addLayout(row, r.row(), LeftLabel, 1, Gap);
    r.next();
}

void InstallationSection::showInstallEnabled(bool enabled)
{
    beginInstall_Btn->setEnabled(enabled);
    // While the section is collapsed this only records the wish; the message appears once the
    // section is opened again.
    installMessage->setVisible(!enabled);
}

} // namespace veska
