/*
 * Assembles the page of one instrument and routes field operations to the section that owns the
 * field. The constructor settles the model first, then build() lays out the header, the scroll
 * area, the sections and the remove button, with three sections left out for model B. After that
 * the page is a front: text and "Updating..." holds go to the section found by PageSection::of, or
 * to the page's own set when there is none. Collapsing a section and clicks elsewhere are also
 * passed to the mode section, so that its floating panels close.
 */
#include "instrumentpage/instrumentpage.h"

#include "instrumentpage/sectionkit.h"

#include "core/errors.h"
#include "instrument/torva.h"
#include "widgets/customwidgets.h"
#include "widgets/sharedsheets.h"
#include "widgets/sharedsheets.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace veska {

using namespace pagekit;

instrumentPage::instrumentPage(const TORVA &instrument, const QString &stand2PadSize, int stand4SpacerSize,
                               int designColumnSize, const QStringList &serialPorts, QWidget *parent)
    : QWidget(parent), errorLog_(instrument.programDirectory())
{
    Q_UNUSED(stand4SpacerSize)
    setObjectName(QStringLiteral("instrumentPage"));
    // A stored model text wins over the name. A text that modelFromText does not recognise counts
    // as model A; the name decides only when the text is empty.
    const Model kind = instrument.model.isEmpty() ? modelForName(instrument.name)
                                                  : modelFromText(instrument.model).value_or(Model::A);
    // Has to be set before build(), which chooses the sections by it.
    modelB = kind == Model::B;
    // Hundreds of fields in a few dozen looks: the looks' rules on the page.
    const KitSheetScope kitSheets(this, pagekit::looks());
    // Sections are created in page order, so after an exception the pointers to the later ones are
    // still null. The collapse buttons are connected at the very end of build(), so in that case
    // none of them responds.
    try {
        build(instrument, stand2PadSize, designColumnSize, serialPorts);
    } catch (const std::exception &e) {
        // The page keeps what was built.
        errorLog_.error(errorText(e));
    }
}

void instrumentPage::build(const TORVA &instrument, const QString &stand2PadSize, int designColumnSize,
                           const QStringList &serialPorts)
{
    // A QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    // After the kit's rules the page holds for its fields.
    setStyleSheet(styleSheet() + QStringLiteral("\nQWidget#instrumentPage { background-color: #EEEEEE; }"));
    // Five rows by three columns: gaps in rows 0, 2 and 4, the header in row 1 and the scroll area
    // in row 3. Columns 0 and 2 are side margins of designColumnSize. The stretches set further
    // down give spare room to row 3 and column 1.
    auto *page = new gridLayout(this);

    page->addItem(new QSpacerItem(0, 21, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 1);
    page->addItem(new QSpacerItem(designColumnSize, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0);
    instPage_header = named(new headerLabel(instrument.name), "instPage_header");
    page->addWidget(instPage_header, 1, 1);
    page->addItem(new QSpacerItem(designColumnSize, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 2);
    page->addItem(new QSpacerItem(0, 22, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 1);

    settingsContent = named(new QWidget, "settingsContent");
    settingsContent->setAttribute(Qt::WA_StyledBackground, true);
    settingsContent->setStyleSheet(QStringLiteral("QWidget#settingsContent { background-color: white; }"));
    // addSection() appends to this layout, so the order of its calls is the order on the page.
    sections_ = new QVBoxLayout(settingsContent);
    sections_->setContentsMargins(40, 0, 40, 40);
    sections_->setSpacing(0);

    // Created before the sections because the communication and data sections take it as an
    // argument.
    settingsScrollArea = named(new scrollArea(settingsContent), "settingsScrollArea");
    settingsScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    settingsScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    settingsScrollArea->setStyleSheet(QStringLiteral("QScrollArea { background-color: white; }"));
    settingsScrollArea->setGraphicsEffect(new shadow(30, 0, 5, settingsScrollArea));
    page->addWidget(settingsScrollArea, 3, 1);
    page->addItem(new QSpacerItem(0, 30, QSizePolicy::Minimum, QSizePolicy::Fixed), 4, 1);
    page->setRowStretch(3, 1);
    page->setColumnStretch(1, 1);

    communication = new CommunicationSection(instrument, serialPorts, modelB, settingsScrollArea, settingsContent);
    addSection(tr("COMMUNICATION"), stand2PadSize, "section1_collapseBtn", communication, section1_collapseBtn);
    // For model B these three sections and their buttons stay null, so code that uses them has to
    // test for null first.
    if (!modelB) {
        // The content is passed twice: as the holder of the floating info panels and as the
        // section's own parent.
        mode = new ModeSection(settingsContent, instrument.programDirectory(), settingsContent);
        addSection(tr("MEASUREMENT MODE"), stand2PadSize, "mode_collapse_Btn", mode, mode_collapse_Btn);
        installation = new InstallationSection(settingsContent);
        addSection(tr("INSTALLATION MODE"), stand2PadSize, "install_collapse_Btn", installation, install_collapse_Btn);
        customGps = new CustomGpsSection(settingsContent);
        addSection(tr("CUSTOM TIME & LOCATION"), stand2PadSize, "manualGPS_collapse_Btn", customGps,
                   manualGPS_collapse_Btn);
    }
    torvaSettings = new TorvaSettingsSection(modelB, settingsContent);
    addSection(tr("TORVA SETTINGS"), stand2PadSize, "calib_collapse_Btn", torvaSettings, calib_collapse_Btn);
    data = new DataSection(instrument, settingsScrollArea, settingsContent);
    addSection(tr("DATA"), stand2PadSize, "data_collapse_Btn", data, data_collapse_Btn);
    updates = new UpdatesSection(instrument, settingsContent);
    addSection(tr("UPDATES"), stand2PadSize, "updates_collapse_Btn", updates, updates_collapse_Btn);

    // 8. Removing the system, centred after the sections.
    sections_->addSpacing(80);
    // The last section has already added 80 pixels of its own, so the button stands 160 below the
    // body above it.
    removeInstrument_Btn = named(new QPushButton(tr("REMOVE INSTRUMENT")), "removeInstrument_Btn");
    removeInstrument_Btn->setCursor(Qt::PointingHandCursor);
    removeInstrument_Btn->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background-color: #F05461; border: none; border-radius: 18px;"
                       " min-height: 36px; max-height: 36px; %1 font-size: 16px; font-weight: 600;"
                       " min-width: 200px; padding-left: 12px; padding-right: 12px; }"
                       " QPushButton:pressed { font-size: 14px; }"
                       " QPushButton:disabled { background-color: #B0B2B2; }")
            .arg(fontStyle()));
    sections_->addWidget(removeInstrument_Btn, 0, Qt::AlignHCenter);
    // Surplus height goes here instead of being spread between the sections.
    sections_->addStretch(1);

    // The page's own connections.
    const QList<QPair<collapseButton *, QWidget *>> collapsible{
        {section1_collapseBtn, communication},       {mode_collapse_Btn, mode},
        {install_collapse_Btn, installation}, {manualGPS_collapse_Btn, customGps},
        {calib_collapse_Btn, torvaSettings},     {data_collapse_Btn, data},
        {updates_collapse_Btn, updates}};
    // Pairs left null by the model choice are skipped. Each lambda copies its two pointers,
    // because button and body refer to elements of a list that is gone when build() returns.
    for (const auto &[button, body] : collapsible)
        if (button)
            connect(button, &QPushButton::clicked, this, [this, button = button, body = body] { collapse(body, button); });
}

// Appends the title row, a gap of 40, the body and a gap of 80. The button parameter is a
// reference to the page's member and is filled here, so the member is usable only after the call.
// The body must already carry its object name: one named mode_sectionWidget gives its title label
// the name mode_sectionWidget_title.
void instrumentPage::addSection(const QString &title, const QString &stand2PadSize, const char *buttonName,
                                QWidget *body, collapseButton *&button)
{
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(0);
    auto *label = new settingsCategoryLabel(title, stand2PadSize);
    label->setObjectName(body->objectName() + QStringLiteral("_title"));
    // The stretch of 1 lets the title take the free width and pushes the button to the right end.
    titleRow->addWidget(label, 1);
    button = named(new collapseButton, buttonName);
    titleRow->addWidget(button);
    sections_->addLayout(titleRow);
    sections_->addSpacing(40);
    sections_->addWidget(body);
    sections_->addSpacing(80);
}

QList<QWidget *> instrumentPage::sectionWidgets() const
{
    // Listed in page order. On a fully built model B page four remain after the nulls are dropped:
    // communication, TORVA settings, data and updates.
    QList<QWidget *> all{communication,     mode,      installation, customGps,
                         torvaSettings, data, updates};
    all.removeAll(nullptr);
    return all;
}

// ---- page operations ----------------------------------------------------

void instrumentPage::collapse(QWidget *sectionWidget, collapseButton *button)
{
    // The button changes first, because the visibility and the panel check below both read its new
    // state.
    button->change();
    sectionWidget->setVisible(!button->collapsed);
    // A panel over a closed mode section would hang over the next section.
    if (mode && sectionWidget == mode && button->collapsed)
        mode->closeInfoPanels();
}

void instrumentPage::showUpdating(QWidget *field)
{
    setFieldText(field, PageSection::kUpdating);
}

// The text itself decides the hold: writing PageSection::kUpdating starts one, and writing
// anything else ends it. A null field is ignored, so callers may pass widgets that this model's
// page does not have.
void instrumentPage::setFieldText(QWidget *field, const QString &text)
{
    if (!field)
        return;
    if (PageSection *section = PageSection::of(field)) {
        section->setFieldText(field, text);
        return;
    }
    PageSection::writeText(field, text);
    if (text == PageSection::kUpdating)
        updating_.insert(field);
    else
        updating_.remove(field);
}

// Looks for the owner in the same way as setFieldText(); if the two differed, a hold recorded in
// one place would be looked for in the other.
bool instrumentPage::isUpdating(const QWidget *field) const
{
    if (const PageSection *section = PageSection::of(field))
        return section->isUpdating(field);
    return field && updating_.contains(field);
}

void instrumentPage::closeInfoPanelsOutside(const QPoint &globalPos)
{
    if (mode)
        mode->closeInfoPanelsOutside(globalPos);
}

} // namespace veska
