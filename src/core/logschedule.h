#pragma once

// When the heartbeat writes the data files, and which variables a user may
// store: shared by the window and the command-line logger.

#include "core/model.h"

#include <QString>
#include <QStringList>

namespace veska {

// The 29 variables a user may store, in this order.
const QStringList &storedVariableOptions();
// What the stored-variables popup calls an option (the data file keeps the
// key); the key itself for one it does not know.
QString storedVariableName(const QString &key);

// The heartbeat's count at start: in RSB mode and for model B the first log
// tick is the third.
inline constexpr int kLogTickStartCount = 12;

// One heartbeat's decision for one record: whether the coming cycle is a log
// tick. In RSB mode and for model B only every fifteenth tick logs; a mode
// change makes the next tick log and restarts the count. modeLabelText is
// the system's measurement-mode text as the home page shows it.
bool logTickDue(int &timeCount, bool &modeChangeFlag, const QString &modeLabelText, Model firstModel);
// After the loop over the records.
void wrapLogTickCount(int &timeCount);

} // namespace veska
