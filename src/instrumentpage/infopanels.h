#pragma once

#include <QLabel>
#include <QWidget>

namespace veska {

// A text line of the info panels.
class infoWgt_Label : public QLabel {
    Q_OBJECT
public:
    explicit infoWgt_Label(const QString &text, QWidget *parent = nullptr);
};

// What each measurement mode measures; laid over the mode section.
class modeInfo : public QWidget {
    Q_OBJECT
public:
    explicit modeInfo(QWidget *parent = nullptr);
};

// The band angle offset and its allowed values; laid over the mode section.
class edgeAngleInfo : public QWidget {
    Q_OBJECT
public:
    explicit edgeAngleInfo(QWidget *parent = nullptr);
};

} // namespace veska
