#pragma once

#include "core/commsettings.h"

#include <QString>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>

namespace veska {

class RegisterMap;

// The "Stored Variables:" text: the keys joined by ", ", cut to the first 50
// characters followed by "..." when longer.
QString storedVariablesText(const QStringList &loggingVariables);
inline constexpr int kStoredVariablesTextLimit = 50;

// A save of the stored-variables popup: the logged keys in option order,
// and the read flags to set. A checked key is read; an unchecked one stops
// being read unless it is essential; a key the map lacks changes no flag.
struct StoredVariablesChange {
    QStringList loggingVariables;
    QList<QPair<QString, bool>> readFlags;
};
StoredVariablesChange storedVariablesChange(const QStringList &options, const QList<bool> &checked,
                                            const RegisterMap &map, const QStringList &essentialMeasureList);
// The options the map cannot read (shown disabled).
QSet<QString> unavailableOptions(const QStringList &options, const RegisterMap &map);

// Whether the number typed into a field is unacceptable (true = invalid).
// The part checked is text[first, second) (second < 0: to the end); bounds are
// inclusive. zeroAlwaysValid is the band angle offset's rule: 0 skips the
// second and fourth RSB positions whatever the bounds.
bool floatInputInvalid(const QString &text, double maxVal, double minVal, qsizetype first = 0,
                       qsizetype second = -1, bool zeroAlwaysValid = false);

// Looks of a checked number field.
QString plainInputStyle();
QString validInputStyle();
QString invalidInputStyle();
// The invalid look as a red bottom line, the valid look's shape (the manual angle).
QString invalidLineInputStyle();

// The positions the first page's communication combo boxes start at; -1 where
// the record holds a value that the box does not offer.
struct CommChoiceIndexes {
    int node = -1;
    int baudrate = -1;
    int parity = -1;
    int stopbits = -1;
};
CommChoiceIndexes commChoiceIndexes(int node, int baudrate, Parity parity, int stopbits,
                                    const QStringList &baudrates);

} // namespace veska
