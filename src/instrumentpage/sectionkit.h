#pragma once

// What the instrument page's sections share to build their rows: the grid's
// columns, the boxes, notes and buttons in the page's look.

#include "widgets/sharedsheets.h"

#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace veska {

class gridLayout;
class MyQComboBox;

namespace pagekit {

// Columns of a section body: the left half's label, value and tools, an
// expanding gap, the right half's label and value.
enum Column { LeftLabel = 0, LeftValue = 1, Tool1 = 2, Tool2 = 3, Tool3 = 4, Gap = 5, RightLabel = 6, RightValue = 7 };

template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString fontStyle();
// A line of plain text across the section.
QLabel *plainText(const QString &text);

// The kit's looks and the page's own, for the page's KitSheetScope.
QList<KitLook> looks();

// A section body's grid of rows.
class Rows {
public:
    explicit Rows(QWidget *body);
    int row() const { return row_; }
    void gap(int height);
    void put(QWidget *w, int column, int columnSpan = 1, Qt::Alignment align = {});
    void next() { ++row_; }
    gridLayout *grid() const { return grid_; }

private:
    gridLayout *grid_;
    int row_ = 0;
};

// A reading's box: its minimum width and a label's 42 px with its bottom line.
constexpr int kReadingWidth = 200;
constexpr int kReadingHeight = 43;
// A box's width beside its text: the arrow's padding, frame and margins
// under the window's style, and a few pixels either side.
constexpr int kBoxChrome = 80;
// Past this a port's name is cut rather than widen the page further.
constexpr int kWidestPortBox = 400;

// A list of items, centred; its popup belongs to the scroll area.
MyQComboBox *comboOf(const QStringList &items, QWidget *scroll);
// An editor that takes its reading's place: the same box, so entering an
// edit moves no column and no row.
MyQComboBox *inReadingPlace(MyQComboBox *cb);
// "1" to "100".
QStringList nodeItems();
QString greyFieldStyle(const QString &extra = QString());
QString lineEditStyle(const QString &extra);
// A one-line note beside a field that an edit refused or could not apply (hidden).
QLabel *noteLabel(const char *name);
// A note that says an action went through.
QLabel *doneNoteLabel(const char *name);
QPushButton *infoButton(const char *name, int iconSide);
// The scroll area w lies in, or null.
QScrollArea *scrollAreaOf(const QWidget *w);
// Hides w and gives it back.
QWidget *hidden(QWidget *w);

} // namespace pagekit
} // namespace veska
