#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QObject;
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
QString keyedStyleSheet(const QString &sheet, const QString &key);

// A look of the kit: its name and its sheet.
struct KitLook {
    const char *name;
    QString sheet;
};

// While a screen is built, the kit's widgets made for it take their looks
// from the kit's rules on the screen's root, set before its widgets join
// it, instead of a sheet each: no widget is styled twice. Opened on the
// root at the start of the screen's construction, closed at its end; a
// widget that did not end up under the root gets its own sheet then. The
// rules sit on the root, nearer than the window's, so they win over the
// window's sheet as a widget's own sheet did. GUI thread.
class KitSheetScope {
public:
    KitSheetScope(QWidget *root, const QList<KitLook> &looks);
    ~KitSheetScope();
    KitSheetScope(const KitSheetScope &) = delete;
    KitSheetScope &operator=(const KitSheetScope &) = delete;

    // Whether w takes look `name` with this sheet from the root.
    bool take(QWidget *w, const char *name, const QString &sheet);

private:
    QWidget *root_;
    QList<KitLook> looks_;
    QObject *watch_;
    QList<std::pair<QPointer<QWidget>, QString>> taken_;
    KitSheetScope *outer_;
};

// The kit's way to give a widget one of its looks: from the open scope's
// rules when it has this look, else as the widget's own sheet.
void setKitSheet(QWidget *w, const char *name, const QString &sheet);

// The sheet w shows: its own, or the kit look's it takes from its screen
// (for a sheet extended from what the widget has).
QString kitStyleSheet(const QWidget *w);

} // namespace veska
