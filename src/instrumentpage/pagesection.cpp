/*
 * Fills the fields of a section and remembers which of them wait for a write. setFieldText sends
 * the text through writeText and then adds the field to updating_ or takes it out, while writeText
 * called alone leaves that set as it was.
 */
#include "instrumentpage/pagesection.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace veska {

const QString PageSection::kUpdating = QStringLiteral("Updating...");

PageSection::PageSection(const char *bodyName, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(bodyName));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#%1 { background-color: white; }").arg(QString::fromLatin1(bodyName)));
}

// The walk starts at the parent, so a section passed in as the field yields the one around it, not
// itself.
PageSection *PageSection::of(const QWidget *field)
{
    for (QWidget *w = field ? field->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *section = qobject_cast<PageSection *>(w))
            return section;
    return nullptr;
}

void PageSection::showNote(QLabel *note, const QString &text)
{
    if (!note)
        return;
    note->setText(text);
    note->setVisible(!text.isEmpty());
}

void PageSection::writeText(QWidget *field, const QString &text)
{
    if (auto *label = qobject_cast<QLabel *>(field))
        label->setText(text);
    else if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(field))
        button->setText(text);
}

void PageSection::showUpdating(QWidget *field)
{
    setFieldText(field, kUpdating);
}

void PageSection::setFieldText(QWidget *field, const QString &text)
{
    if (!field)
        return;
    writeText(field, text);
    // The text alone decides the hold: passing kUpdating here holds a field just as showUpdating
    // does.
    if (text == kUpdating)
        updating_.insert(field);
    else
        updating_.remove(field);
}

} // namespace veska
