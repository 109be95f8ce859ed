#pragma once

#include <QString>

class QWidget;

namespace veska {

// Qt keeps a style object and a parsed copy of the sheet for every widget
// with a style sheet of its own (~6-11 KB each). shareStyleSheets() moves
// the sheets of the widgets under root into root's one sheet, each distinct
// text once, its selectors keyed to the widgets that carried it by a
// dynamic property, so a screen's hundreds of identical sheets are parsed
// and kept once. Moved: widgets without a name (nothing addresses them)
// and the kit's widgets, whose looks are the kit's; a named widget's sheet
// may be read back by its owner and stays. A sheet whose rules could also
// reach a child of its widget, or one an ancestor's own sheet could
// override, stays where it is. A sheet set later on a moved widget ends its
// share: the widget is styled by its new sheet alone, as before.
// Returns the number of widgets whose sheet moved.
int shareStyleSheets(QWidget *root);

// The dynamic property naming a moved widget's share.
inline constexpr const char *kSharedSheetProperty = "veskaSheet";

// A sheet's rules with every selector keyed to share n, or an empty text
// when one of its selectors is not a plain type, id, sub-control and
// pseudo-state (descendant, child or attribute selectors stay with their
// widget). Declarations without a selector become a rule for the widget.
QString keyedStyleSheet(const QString &sheet, int n);

} // namespace veska
