/*
 * Builds the two explanatory panels that the mode section floats over its page. Each panel is a
 * widget whose outer layout holds one white card and an expanding spacer, and the card holds fixed
 * text, in one case beside a picture. All the work is done in the constructors, through a shared
 * card builder; nothing is updated afterwards. The outer margins are part of the geometry:
 * ModeSection reads the right one back when it lines a card up with an edge.
 */
#include "instrumentpage/infopanels.h"

#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace veska {

namespace {

// The white card with its shadow; the panel itself stays transparent so the
// shadow shows on the page around it.
QWidget *card(QWidget *parent)
{
    auto *c = new QWidget(parent);
    c->setObjectName(QStringLiteral("infoCard"));
    c->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the rule to the card itself; a bare QWidget rule would also reach the
    // labels placed on it.
    c->setStyleSheet(QStringLiteral("QWidget#infoCard { background-color: white; }"));
    // The widget takes ownership of its effect, so the shadow is deleted with the card.
    c->setGraphicsEffect(new shadow(30, 0, 5, c));
    return c;
}

} // namespace

infoWgt_Label::infoWgt_Label(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; max-height: 20px; border: none;"
                                 " background-color: white; }")
                      .arg(QString::fromLatin1(kFontFamilyStyle)));
    setMaximumHeight(20);
}

modeInfo::modeInfo(QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 0);
    outer->setSpacing(0);
    QWidget *c = card(this);
    outer->addWidget(c);
    // The bottom margin is 0, so this spacer's 20 pixel hint is what leaves room under the card.
    // It also takes surplus height, which would otherwise stretch the card.
    outer->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *lines = new QVBoxLayout(c);
    lines->setContentsMargins(30, 30, 30, 30);
    lines->setSpacing(0);
    // An empty string becomes a blank line as high as the others: the minimum of 20 set here meets
    // the maximum of 20 set by the label.
    for (const QString &line : {tr("- RSB: Measures GHI, DHI, & DNI"), tr("            every 15 seconds."), QString(),
                                tr("- TSB: Measures DHI every second."), QString(),
                                tr("- Manual: manually set the band angle.")}) {
        auto *l = new infoWgt_Label(line, c);
        l->setMinimumHeight(20);
        lines->addWidget(l);
    }
}

edgeAngleInfo::edgeAngleInfo(QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 0);
    outer->setSpacing(0);
    QWidget *c = card(this);
    outer->addWidget(c);
    outer->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *grid = new gridLayout(c);
    grid->setContentsMargins(30, 30, 30, 30);
    auto *picture = new QLabel(c);
    picture->setObjectName(QStringLiteral("edgeAngleImg"));
    const QPixmap image(imagePath(QStringLiteral("edgeAngleImg.png")));
    // A missing picture leaves its place empty.
    if (!image.isNull())
        picture->setPixmap(image.scaledToHeight(150, Qt::SmoothTransformation));
    picture->setStyleSheet(QStringLiteral("background-color: white;"));
    picture->setAlignment(Qt::AlignCenter);
    // The picture spans rows 0 to 6 of column 0, next to the first seven of the ten text lines in
    // column 2.
    grid->addWidget(picture, 0, 0, 7, 1);
    grid->addItem(new QSpacerItem(20, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 1);
    const QStringList text{tr("The 1st and 3rd position of the"), tr("RSB are used respectively to"),
                           tr("measure the spectral GHI and DHI,"), tr("while the 2nd and 4th positions"),
                           tr("are then used to estimate the"), tr("amount of diffuse irradiance lost"),
                           tr("due to the RSB sky coverage."), tr("This value must be between"),
                           tr("5-15 or 0 to skip the"), tr("2nd and 4th measurements.")};
    for (int i = 0; i < text.size(); ++i) {
        auto *l = new infoWgt_Label(text[i], c);
        l->setMinimumHeight(20);
        grid->addWidget(l, i, 2);
    }
}

} // namespace veska
