#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

class QLabel;

namespace veska {

// One section body of the instrument page: the widgets a subsystem fills,
// with the "Updating..." holds of its readings. A section never writes the
// record; what its controls do is wired by the controllers handed it.
class PageSection : public QWidget {
    Q_OBJECT
public:
    static const QString kUpdating; // "Updating..."

    // A reading waiting for a write to the unit: the field shows "Updating..."
    // and is held until it is given another text through setFieldText.
    void showUpdating(QWidget *field);
    // Writes a reading's text; "Updating..." holds the field, any other text
    // ends its hold.
    void setFieldText(QWidget *field, const QString &text);
    bool isUpdating(const QWidget *field) const { return field && updating_.contains(field); }

    // The section a field lies in, or null.
    static PageSection *of(const QWidget *field);
    // Shows text beside its field ("" hides the note).
    static void showNote(QLabel *note, const QString &text);
    // A label's, line edit's or button's text, with no hold kept.
    static void writeText(QWidget *field, const QString &text);

protected:
    // bodyName: the body's object name, by which the page and its tests find it.
    explicit PageSection(const char *bodyName, QWidget *parent = nullptr);

private:
    QSet<const QWidget *> updating_; // the fields showUpdating holds
};

// The section of type S on an instrument page (null when the page has none:
// the model A sections on a model B page).
template <class S>
S *sectionOf(const QWidget *page)
{
    return page ? page->findChild<S *>() : nullptr;
}

} // namespace veska
