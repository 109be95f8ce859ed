#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace veska {

class MqttPublisher;

// One system's publishing state on its instrument page: "Publishing",
// "Broker unreachable, N rows waiting" or "Off", with a dot of its colour.
// It follows the publisher's status signal and reads a copy of the status,
// so the GUI thread never waits on the broker.
class PublishStatusView : public QWidget {
    Q_OBJECT
public:
    explicit PublishStatusView(QWidget *parent = nullptr);

    // The publisher of the page's system; null when publishing is off. The
    // view shows "Off" once the publisher is gone.
    void follow(const MqttPublisher *publisher);
    // Why the broker settings were refused at start ("" for none), shown under "Off".
    void setRefusal(const QString &why);

    QString text() const;
    QString refusal() const;

private:
    void refresh();

    QPointer<const MqttPublisher> publisher_;
    QLabel *dot_;
    QLabel *text_;
    QLabel *refusal_;
    QString dotImage_;
};

} // namespace veska
