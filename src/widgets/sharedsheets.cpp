/*
 * Gives many widgets their looks through one sheet on a common root, each rule narrowed to its
 * widgets by a dynamic property. A finished tree goes through shareStyleSheets, which parses each
 * sheet, checks which widgets its rules could touch, and numbers the distinct texts. A tree still
 * being built uses a KitSheetScope, which puts named looks on the root first and marks widgets as
 * setKitSheet hands them over. Both routes write their rules with keyedStyleSheet and leave a
 * ShareWatch on the marked widgets. The innermost open scope and the table of given looks are
 * unlocked globals, so scopes must close in reverse order of opening.
 */
#include "widgets/sharedsheets.h"

#include <QEvent>
#include <QHash>
#include <QList>
#include <QStyle>
#include <QWidget>

#include <optional>

namespace veska {

namespace {

// One simple selector: an optional type or '*', an optional id, then
// sub-controls and pseudo-states.
struct Selector {
    QString type;
    QString id;
    // Kept as written, colons included, so that the property key can be put in front of it:
    // "QPushButton#ok:hover" splits into "QPushButton", "ok" and ":hover".
    QString tail;
};

struct Rule {
    QList<Selector> selectors;
    QString declarations;
};

// A hyphen is no name character here, so a namespaced type such as "veska--FaderWidget" stops at
// the first hyphen and parseSelector refuses it.
bool nameChar(QChar c, bool first)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || c == QLatin1Char('_') || (!first && c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// A type or '*', an id, then ':state', '::sub-control' or ':state(arg)'
// parts; nothing for any other form. (By hand: a regular expression would
// page in its library for this alone.)
std::optional<Selector> parseSelector(const QString &text)
{
    Selector s;
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && text[i] == QLatin1Char('*')) {
        s.type = QStringLiteral("*");
        ++i;
    } else {
        while (i < n && nameChar(text[i], i == 0))
            s.type += text[i++];
    }
    if (i < n && text[i] == QLatin1Char('#')) {
        ++i;
        while (i < n && nameChar(text[i], false))
            s.id += text[i++];
        if (s.id.isEmpty())
            return std::nullopt;
    }
    const qsizetype tail = i;
    // Whatever is left must start with a colon. "QFrame QLabel" stops at the space and is refused,
    // as are '>', '.' and '[' forms.
    while (i < n) {
        if (text[i] != QLatin1Char(':'))
            return std::nullopt;
        ++i;
        if (i < n && text[i] == QLatin1Char(':'))
            ++i;
        const qsizetype name = i;
        while (i < n && (nameChar(text[i], true) || text[i] == QLatin1Char('-')))
            ++i;
        // A negated state such as ":!hover" ends here too, since '!' cannot start a name.
        if (i == name)
            return std::nullopt;
        if (i < n && text[i] == QLatin1Char('(')) {
            const qsizetype close = text.indexOf(QLatin1Char(')'), i);
            if (close < 0)
                return std::nullopt;
            i = close + 1;
        }
    }
    // Empty text passes every step above; it comes from a stray comma, as in "QLabel, { ... }", or
    // from a block with no selector.
    if (n == 0)
        return std::nullopt;
    s.tail = text.mid(tail);
    return s;
}

// The sheet's rules, or nothing when it holds a form this does not move.
std::optional<QList<Rule>> parseSheet(const QString &sheet)
{
    const QString text = sheet.trimmed();
    // The scan below looks only for braces and commas and would misread those inside a comment or
    // an at-rule.
    if (text.isEmpty() || text.contains(QLatin1String("/*")) || text.contains(QLatin1Char('@')))
        return std::nullopt;
    QList<Rule> rules;
    if (!text.contains(QLatin1Char('{'))) {
        if (text.contains(QLatin1Char('}')))
            return std::nullopt;
        // As '*', bare declarations count as reaching every widget in reachesAny, so
        // shareStyleSheets leaves such a sheet in place if the widget has a non-window descendant.
        rules.push_back({{Selector{QStringLiteral("*"), {}, {}}}, text});
        return rules;
    }
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), at);
        if (open < 0) {
            if (!text.mid(at).trimmed().isEmpty())
                return std::nullopt;
            break;
        }
        const qsizetype close = text.indexOf(QLatin1Char('}'), open);
        // The first '}' after the '{' ends the block; another '{' before it means nested blocks,
        // which are refused.
        if (close < 0 || text.mid(open + 1, close - open - 1).contains(QLatin1Char('{')))
            return std::nullopt;
        Rule rule;
        rule.declarations = text.mid(open + 1, close - open - 1).trimmed();
        for (const QString &part : text.mid(at, open - at).split(QLatin1Char(','))) {
            const std::optional<Selector> selector = parseSelector(part.trimmed());
            // One refused selector rejects the whole sheet, so a sheet is never split between its
            // widget and the root.
            if (!selector)
                return std::nullopt;
            rule.selectors.push_back(*selector);
        }
        rules.push_back(rule);
        at = close + 1;
    }
    return rules;
}

// Ignores the tail: a ":hover" rule counts as reaching the widget in any state. inherits() accepts
// base classes, so "QFrame" reaches a QLabel.
bool reaches(const Selector &s, const QWidget *w)
{
    const bool typeMatches = s.type.isEmpty() || s.type == QLatin1String("*") || w->inherits(s.type.toLatin1());
    return typeMatches && (s.id.isEmpty() || s.id == w->objectName());
}

bool reachesAny(const QList<Rule> &rules, const QWidget *w)
{
    for (const Rule &r : rules)
        for (const Selector &s : r.selectors)
            if (reaches(s, w))
                return true;
    return false;
}

// Ends a widget's share when its own sheet is set again: the new sheet alone
// styles it, with what it leaves open inherited from above, as it would
// have been without the share.
class ShareWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Polish for a sheet set before the widget was first shown,
        // StyleChange for one set after.
        const bool styled = event->type() == QEvent::StyleChange || event->type() == QEvent::Polish;
        if (styled && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (!w->styleSheet().isEmpty() && w->property(kSharedSheetProperty).isValid()) {
                // Filter and property go before the restyling: the polish below could otherwise
                // bring the watch back in here, and property selectors are matched when a widget
                // is polished, not when the property changes.
                w->removeEventFilter(this);
                w->setProperty(kSharedSheetProperty, QVariant());
                w->style()->unpolish(w);
                w->style()->polish(w);
                w->update();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// A class without Q_OBJECT reports the name of its nearest base that has it.
bool kitWidget(const QWidget *w)
{
    // The kit's classes live in our namespace; the screens' named fields
    // are Qt's classes or the sections themselves (which hold children).
    return QByteArray(w->metaObject()->className()).startsWith("veska::");
}

} // namespace

// With name "0", "QPushButton#ok:hover { color: red }" becomes
// "QPushButton#ok[veskaSheet="0"]:hover { color: red }". Each selector gains the same one
// attribute, so their specificity relative to each other is unchanged.
QString keyedStyleSheet(const QString &sheet, const QString &name)
{
    const std::optional<QList<Rule>> rules = parseSheet(sheet);
    if (!rules)
        return {};
    const QString key = QStringLiteral("[%1=\"%2\"]").arg(QLatin1String(kSharedSheetProperty), name);
    QString out;
    for (const Rule &r : *rules) {
        QStringList selectors;
        for (const Selector &s : r.selectors) {
            const QString type = s.type.isEmpty() ? QStringLiteral("*") : s.type;
            selectors << type + (s.id.isEmpty() ? QString() : QLatin1Char('#') + s.id) + key + s.tail;
        }
        out += selectors.join(QStringLiteral(", ")) + QStringLiteral(" { ") + r.declarations + QStringLiteral(" }\n");
    }
    return out;
}

// Three widgets carrying two distinct texts get shares "0", "1" and one repeat, and the result is
// 3. Numbers restart at 0 in each call, so they tell shares apart only within one call.
int shareStyleSheets(QWidget *root)
{
    if (!root)
        return 0;
    QHash<QString, int> shareOf;
    QString shared;
    QList<QWidget *> moved;
    // Each ancestor's sheet is parsed once, however many widgets lie below it; a refused parse is
    // remembered as well.
    QHash<const QWidget *, std::optional<QList<Rule>>> ancestorRules;
    const QList<QWidget *> all = root->findChildren<QWidget *>();
    for (QWidget *w : all) {
        const QString sheet = w->styleSheet();
        if (sheet.isEmpty() || w->isWindow() || (!w->objectName().isEmpty() && !kitWidget(w)))
            continue;
        const std::optional<QList<Rule>> rules = parseSheet(sheet);
        if (!rules)
            continue;
        // Its own rules reach its children too; the share would not.
        bool stays = false;
        // The search covers the whole subtree: a frame with "QLabel { ... }" keeps its sheet even
        // if the label is several levels down.
        for (const QWidget *child : w->findChildren<QWidget *>())
            if (!child->isWindow() && reachesAny(*rules, child)) {
                stays = true;
                break;
            }
        // An ancestor's own sheet, root's included, would win over the share.
        for (QWidget *p = w->parentWidget(); !stays && p; p = p == root ? nullptr : p->parentWidget()) {
            if (p->styleSheet().isEmpty())
                continue;
            auto it = ancestorRules.find(p);
            if (it == ancestorRules.end())
                it = ancestorRules.insert(p, parseSheet(p->styleSheet()));
            // What an unparsed ancestor sheet reaches is unknown, so it keeps w's sheet in place.
            stays = !it->has_value() || reachesAny(**it, w);
        }
        if (stays)
            continue;
        // Texts are compared exactly; two sheets differing only in spacing become two shares.
        auto found = shareOf.find(sheet);
        if (found == shareOf.end()) {
            const int n = int(shareOf.size());
            shared += keyedStyleSheet(sheet, QString::number(n));
            found = shareOf.insert(sheet, n);
        }
        // Must be set before root's sheet is, because that call restyles the widgets below and
        // they match the keyed rules then.
        w->setProperty(kSharedSheetProperty, QString::number(*found));
        w->setStyleSheet(QString());
        moved.push_back(w);
    }
    if (moved.isEmpty())
        return 0;
    const QString own = root->styleSheet();
    // Appending works because root's own sheet is in rule form here: a bare or refused one would
    // have kept every widget's sheet in place and nothing would have moved.
    root->setStyleSheet(own.isEmpty() ? shared : own + QLatin1Char('\n') + shared);
    // Owned by root and shared by all moved widgets; Qt drops the filter when the watch is
    // destroyed.
    auto *watch = new ShareWatch(root);
    for (QWidget *w : moved)
        w->installEventFilter(watch);
    return int(moved.size());
}

namespace {
KitSheetScope *openScope = nullptr;

// Every look a scope has given, by name.
QHash<QString, QString> &givenLooks()
{
    // Outlives the scopes, so kitStyleSheet can still answer after a screen is built. There is one
    // entry per name, and a later scope's text replaces the earlier one.
    static QHash<QString, QString> looks;
    return looks;
}
} // namespace

// root must not be null and must still exist when the scope closes. outer_ takes the previous
// scope before the body installs this one.
KitSheetScope::KitSheetScope(QWidget *root, const QList<KitLook> &looks)
    : root_(root), watch_(new ShareWatch(root)), outer_(openScope)
{
    QString rules;
    for (const KitLook &look : looks) {
        const QString keyed = keyedStyleSheet(look.sheet, QLatin1String(look.name));
        // A look that cannot be keyed is left out of looks_, so take() refuses it and setKitSheet
        // falls back to the widget's own sheet.
        if (keyed.isEmpty())
            continue;
        rules += keyed;
        // Copies only the pointer to the name, whose characters must outlive the scope.
        looks_.push_back(look);
        givenLooks().insert(QLatin1String(look.name), look.sheet);
    }
    const QString own = root->styleSheet();
    root->setStyleSheet(own.isEmpty() ? rules : own + QLatin1Char('\n') + rules);
    openScope = this;
}

KitSheetScope::~KitSheetScope()
{
    openScope = outer_;
    for (const auto &[w, sheet] : std::as_const(taken_)) {
        // w is null if the widget has been destroyed. isAncestorOf() is also false across a window
        // boundary, so a dialog parented to the root gets its own sheet.
        if (!w || root_->isAncestorOf(w))
            continue;
        // Built for the screen but shown elsewhere: a sheet of its own.
        w->removeEventFilter(watch_);
        w->setProperty(kSharedSheetProperty, QVariant());
        w->setStyleSheet(sheet);
    }
}

bool KitSheetScope::take(QWidget *w, const char *name, const QString &sheet)
{
    for (const KitLook &look : std::as_const(looks_)) {
        if (qstrcmp(look.name, name) != 0)
            continue;
        // Same name but other text, such as an extended look: the root's rule would show the wrong
        // style, so the caller has to set the sheet itself.
        if (look.sheet != sheet)
            return false;
        w->setProperty(kSharedSheetProperty, QString::fromLatin1(name));
        w->installEventFilter(watch_);
        taken_.push_back({w, sheet});
        return true;
    }
    return false;
}

void setKitSheet(QWidget *w, const char *name, const QString &sheet)
{
    // Only the innermost scope is asked; a look known just to an outer one becomes the widget's
    // own sheet.
    if (!openScope || !openScope->take(w, name, sheet))
        w->setStyleSheet(sheet);
}

QString kitStyleSheet(const QWidget *w)
{
    const QString own = w->styleSheet();
    if (!own.isEmpty())
        return own;
    const QVariant look = w->property(kSharedSheetProperty);
    // A name that no scope has given yields an empty text; the share numbers from shareStyleSheets
    // are not entered in this table.
    return look.isValid() ? givenLooks().value(look.toString()) : QString();
}

} // namespace veska
