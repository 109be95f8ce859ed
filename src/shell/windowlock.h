#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace veska {

// One window per program directory: the window holds "<dir>/veska.lock" for
// its whole run. A lock left by a process that died is taken over.
struct WindowLock {
    std::unique_ptr<QLockFile> lock; // held while the window runs
    bool refused = false;            // another window holds it
    QString problem;                 // why there is no lock, for a person
};

WindowLock lockProgramDirectory(const QString &programDirectory);

} // namespace veska
