/*
 * Makes the widgets and style sheets from which the page's sections build their rows. Rows owns
 * the position in a section's grid: put() places a widget in the current row, next() and gap()
 * move down. The style functions feed both the widget makers and looks(), so a look's name and
 * sheet are the same in either place.
 */
#include "instrumentpage/sectionkit.h"

#include "widgets/customwidgets.h"
#include "widgets/sharedsheets.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>

namespace veska::pagekit {

QString fontStyle()
{
    return QString::fromLatin1(kFontFamilyStyle);
}

namespace {

QString plainStyle()
{
    return QStringLiteral("QLabel { %1 font-size: 16px; color: black; min-height: 42px; }").arg(fontStyle());
}

// The two-string arg() fills %1 and %2 in one pass, so a percent sign inside the font style could
// not be taken for a marker.
QString noteStyle(const char *colour)
{
    return QStringLiteral("QLabel { %1 font-size: 12px; color: %2; padding-left: 8px; }")
        .arg(fontStyle(), QLatin1String(colour));
}

QString pageComboStyle()
{
    return comboArrowStyle()
        + QStringLiteral(" QComboBox { %1 font-size: 14px; padding-right: 50px; min-height: 42px;"
                         " padding-top: 1px; min-width: 200px; }")
              .arg(fontStyle());
}

// Appended after pageComboStyle: for equal selectors the later rule wins, so the 200 px width, 42
// px height and 50 px padding become 0, 0 and 24.
const QString kReadingPlaceCombo = QStringLiteral(" QComboBox { min-width: 0px; min-height: 0px; padding-right: 24px; }");

} // namespace

// The names here are the ones the makers below pass to setKitSheet; rename them on both sides
// together.
QList<KitLook> looks()
{
    QList<KitLook> all = kitLooks();
    all.append({{"plain", plainStyle()},
                {"note", noteStyle("#F05461")},
                {"doneNote", noteStyle("#33B278")},
                {"pageCombo", pageComboStyle()},
                {"readingCombo", pageComboStyle() + kReadingPlaceCombo}});
    return all;
}

QLabel *plainText(const QString &text)
{
    auto *l = new QLabel(text);
    setKitSheet(l, "plain", plainStyle());
    return l;
}

// The zero-height spacer and the stretch factor give spare width to the Gap column, which keeps
// the two halves apart.
Rows::Rows(QWidget *body)
    : grid_(new gridLayout(body))
{
    grid_->setHorizontalSpacing(6);
    grid_->addItem(new QSpacerItem(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, Gap);
    grid_->setColumnStretch(Gap, 1);
}

// A gap uses up a row of its own. After a put in row 0 and next(), gap(30) fills row 1 and the
// following put lands in row 2.
void Rows::gap(int height)
{
    grid_->addItem(new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed), row_++, 0);
}

// Leaves row_ alone, so several widgets can share a row; without next() the following row would
// land on top of this one.
void Rows::put(QWidget *w, int column, int columnSpan, Qt::Alignment align)
{
    grid_->addWidget(w, row_, column, 1, columnSpan, align);
}

MyQComboBox *comboOf(const QStringList &items, QWidget *scroll)
{
    auto *cb = new MyQComboBox(scroll);
    // One line of one font each: the list lays out from one item's size, not
    // from shaping every item's text (247 node numbers) at each style change.
    if (auto *list = qobject_cast<QListView *>(cb->view()))
        list->setUniformItemSizes(true);
    for (const QString &item : items)
        cb->addItem(item);
    // The alignment belongs to each item, so items added to the box later do not get it from here.
    for (int i = 0; i < cb->count(); ++i)
        cb->setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);
    setKitSheet(cb, "pageCombo", pageComboStyle());
    return cb;
}

// A box that carries the pageCombo look starts from pageComboStyle, any other from its own sheet;
// the overrides come last in both cases.
MyQComboBox *inReadingPlace(MyQComboBox *cb)
{
    const bool pageCombo = cb->property(kSharedSheetProperty).toString() == QLatin1String("pageCombo");
    setKitSheet(cb, "readingCombo", (pageCombo ? pageComboStyle() : cb->styleSheet()) + kReadingPlaceCombo);
    // Its width is the column's, as the reading's is, never its longest item's.
    cb->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cb->setMinimumContentsLength(1);
    cb->setMinimumWidth(kReadingWidth);
    cb->setFixedHeight(kReadingHeight);
    return cb;
}

// Index 0 holds "1", so a node's index is the node less one.
QStringList nodeItems()
{
    QStringList items;
    for (int i = 1; i <= 100; ++i)
        items << QString::number(i);
    return items;
}

// extra lands inside the braces of the QLabel rule, so it has to be declarations such as
// "min-width: 400px;", not a rule.
QString greyFieldStyle(const QString &extra)
{
    return QStringLiteral("QLabel { %1 font-size: 14px; color: black; border: none; border-bottom: 1px solid #B0B2B2;"
                          " min-height: 42px; %2 }")
        .arg(fontStyle(), extra);
}

QString lineEditStyle(const QString &extra)
{
    return QStringLiteral("QLineEdit { %1 font-size: 14px; border: none; border-bottom: 1px solid #B0B2B2;"
                          " min-height: 42px; background-color: white; %2 }")
        .arg(fontStyle(), extra);
}

QLabel *noteLabel(const char *name)
{
    auto *l = named(new QLabel, name);
    setKitSheet(l, "note", noteStyle("#F05461"));
    l->setWordWrap(false);
    l->hide();
    return l;
}

QLabel *doneNoteLabel(const char *name)
{
    QLabel *l = noteLabel(name);
    setKitSheet(l, "doneNote", noteStyle("#33B278"));
    return l;
}

QPushButton *infoButton(const char *name, int iconSide)
{
    auto *b = named(new toolButton(QStringLiteral("infoBtnImg.png"), QString(), QStringLiteral("medium")), name);
    b->setIconSize(QSize(iconSide, iconSide));
    return b;
}

QScrollArea *scrollAreaOf(const QWidget *w)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            return area;
    return nullptr;
}

QWidget *hidden(QWidget *w)
{
    w->hide();
    return w;
}

} // namespace veska::pagekit
