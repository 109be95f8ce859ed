/*
 * Holds decisions of the page as free functions that take plain values and return a result,
 * touching no widget and keeping no state. They shorten the list of stored variables, turn ticked
 * options into changes, check typed numbers and translate connection settings into list positions.
 * The style functions supply the looks that callers put on a field before or after a check.
 */
#include "instrumentpage/pagelogic.h"

#include "comm/registermap.h"
#include "core/numbertext.h"

namespace veska {

QString storedVariablesText(const QStringList &loggingVariables)
{
    const QString joined = loggingVariables.join(QStringLiteral(", "));
    // The limit counts characters of the joined text, so the cut can fall inside a name. The dots
    // come on top, making the result up to three characters longer than the limit.
    if (joined.size() > kStoredVariablesTextLimit)
        return joined.left(kStoredVariablesTextLimit) + QStringLiteral("...");
    return joined;
}

StoredVariablesChange storedVariablesChange(const QStringList &options, const QList<bool> &checked,
                                            const RegisterMap &map, const QStringList &essentialMeasureList)
{
    StoredVariablesChange c;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &key = options[i];
        // A checked list shorter than the options counts the rest as not ticked.
        const bool on = i < checked.size() && checked[i];
        if (on)
            c.loggingVariables << key;
        // A ticked key unknown to the map is still logged but gets no read flag. An unticked
        // essential key gets no entry either, so no change is asked for it.
        if (!map.contains(key))
            continue;
        if (on)
            c.readFlags.append({key, true});
        else if (!essentialMeasureList.contains(key))
            c.readFlags.append({key, false});
    }
    return c;
}

QSet<QString> unavailableOptions(const QStringList &options, const RegisterMap &map)
{
    QSet<QString> out;
    for (const QString &key : options)
        if (!map.contains(key))
            out.insert(key);
    return out;
}

bool floatInputInvalid(const QString &text, double maxVal, double minVal, qsizetype first, qsizetype second,
                       bool zeroAlwaysValid)
{
    if (text.isEmpty())
        return true;
    const qsizetype from = qBound<qsizetype>(0, first, text.size());
    // The end is never before the start, so the length passed to mid() cannot turn negative, which
    // would mean the rest of the text. With "12.5°" and second = 4, only "12.5" is parsed.
    const qsizetype to = second < 0 ? text.size() : qBound<qsizetype>(from, second, text.size());
    double value = 0;
    // parseReal refuses "nan" and "inf": neither is a setting the unit can take.
    if (!parseReal(text.mid(from, to - from), value))
        return true;
    // Comes before the range test. With limits 5 to 15, both 5 and 15 pass and 4.9 fails, while 0
    // passes only with zeroAlwaysValid.
    if (zeroAlwaysValid && value == 0)
        return false;
    return value > maxVal || value < minVal;
}

namespace {
// Shared by all the input looks, so repainting a field after a check does not change its size
// limits or vertical padding.
const QString kInputSizes = QStringLiteral("min-width: 20px; max-width: 172px; padding-top: 8px; padding-bottom: 7px;");
}

QString plainInputStyle()
{
    return QStringLiteral("QLineEdit { %1 }").arg(kInputSizes);
}

QString validInputStyle()
{
    return QStringLiteral("QLineEdit { background-color: white; color: #0081E3; font-family: 'Open Sans', sans-serif;"
                          " font-weight: 600; border: none; border-bottom: 1px solid #009ad8; %1 }")
        .arg(kInputSizes);
}

QString invalidLineInputStyle()
{
    return QStringLiteral("QLineEdit { background-color: white; color: red; font-family: 'Open Sans', sans-serif;"
                          " font-weight: 600; border: none; border-bottom: 1px solid red; %1 }")
        .arg(kInputSizes);
}

QString invalidInputStyle()
{
    return QStringLiteral("QLineEdit { background-color: white; color: red; font-family: 'Open Sans', sans-serif;"
                          " font-weight: 600; border: 1px solid red; %1 }")
        .arg(kInputSizes);
}

CommChoiceIndexes commChoiceIndexes(int node, int baudrate, Parity parity, int stopbits, const QStringList &baudrates)
{
    CommChoiceIndexes c;
    // Node 1 is position 0 and node 100 is position 99; outside that range the default of
    // CommChoiceIndexes stays. A baud rate missing from the list gives -1, the answer of
    // indexOf().
    if (node >= 1 && node <= 100)
        c.node = node - 1;
    c.baudrate = int(baudrates.indexOf(QString::number(baudrate)));
    switch (parity) {
    case Parity::None: c.parity = 0; break;
    case Parity::Even: c.parity = 1; break;
    case Parity::Odd: c.parity = 2; break;
    }
    if (stopbits == 1)
        c.stopbits = 0;
    else if (stopbits == 2)
        c.stopbits = 1;
    return c;
}

} // namespace veska
