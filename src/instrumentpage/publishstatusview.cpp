/*
 * Shows a publisher's state as a coloured dot with a line of text, and a refusal beneath it.
 * follow() swaps the publisher and its signal connection, then calls refresh(), which also runs on
 * each statusChanged that arrives. The refusal is set on its own and no refresh touches it.
 */
#include "publishstatusview.h"

#include "publish/mqttpublisher.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace veska {

namespace {

QString dotFor(PublishState state)
{
    switch (state) {
    case PublishState::Publishing:
        return QStringLiteral("green_connected_icon.png");
    case PublishState::Unreachable:
        // Rows wait in the data files: late, not lost.
        return QStringLiteral("amber_waiting_icon.png");
    // Off shares the grey dot after the switch, which also serves any value outside the
    // enumerators.
    case PublishState::Off:
        break;
    }
    return QStringLiteral("gray_disconnected_icon.png");
}

} // namespace

PublishStatusView::PublishStatusView(QWidget *parent)
    : QWidget(parent), dot_(new QLabel), text_(new QLabel), refusal_(new QLabel)
{
    setObjectName(QStringLiteral("publishStatusView"));
    text_->setObjectName(QStringLiteral("publishStatus_Lbl"));
    refusal_->setObjectName(QStringLiteral("publishRefusal_Lbl"));
    dot_->setFixedSize(16, 16);
    text_->setStyleSheet(
        QStringLiteral("QLabel { %1 font-size: 14px; color: black; border: none; }").arg(QLatin1String(kFontFamilyStyle)));
    refusal_->setStyleSheet(
        QStringLiteral("QLabel { %1 font-size: 12px; color: #F05461; border: none; }").arg(QLatin1String(kFontFamilyStyle)));
    refusal_->setWordWrap(true);
    refusal_->setAlignment(Qt::AlignCenter);
    // A hidden label takes no room in the column, so the view stays one line high until setRefusal
    // gives it text.
    refusal_->hide();

    // The underlined line the page's readings have, the dot before the text.
    auto *line = new QWidget;
    line->setObjectName(QStringLiteral("publishStatusLine"));
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("#publishStatusLine { border: none; border-bottom: 1px solid #B0B2B2;"
                                       " min-height: 42px; min-width: 400px; }"));
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(dot_);
    row->addWidget(text_);
    row->addStretch(1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(line);
    column->addWidget(refusal_);
    refresh();
}

void PublishStatusView::follow(const MqttPublisher *publisher)
{
    // Without this the former publisher would go on triggering refresh, and following the same one
    // twice would connect it twice.
    if (publisher_)
        disconnect(publisher_, nullptr, this, nullptr);
    publisher_ = publisher;
    if (publisher)
        // Queued: the signal comes from the publisher's thread, a second apart at most.
        connect(publisher, &MqttPublisher::statusChanged, this, &PublishStatusView::refresh, Qt::QueuedConnection);
    // Shows the new publisher's state at once instead of waiting for its next signal; after a null
    // it falls back to the default status.
    refresh();
}

void PublishStatusView::setRefusal(const QString &why)
{
    refusal_->setText(why);
    refusal_->setToolTip(why);
    refusal_->setVisible(!why.isEmpty());
}

QString PublishStatusView::text() const
{
    return text_->text();
}

QString PublishStatusView::refusal() const
{
    return refusal_->text();
}

void PublishStatusView::refresh()
{
    // With no publisher a default-constructed status supplies both text and dot, so the lines
    // below need no null case.
    const PublishStatus status = publisher_ ? publisher_->status() : PublishStatus{};
    const QString text = status.text();
    if (text_->text() != text)
        text_->setText(text);
    const QString image = dotFor(status.state);
    // dotImage_ starts empty and dotFor never returns an empty name, so the first refresh loads a
    // picture; later ones load it only when the name changes.
    if (image != dotImage_) {
        dotImage_ = image;
        dot_->setPixmap(QPixmap(imagePath(image)));
    }
}

} // namespace veska
