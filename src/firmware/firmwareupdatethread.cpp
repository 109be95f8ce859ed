#include "firmwareupdatethread.h"

namespace veska {

void firmwareUpdateThread::run()
{
    // The bootloader sequence is not part of this build yet: report it
    // plainly rather than pretend an update happened.
    errorFlag = true;
    message = tr("Firmware update is not available in this version.");
    emit progressSignal();
}

} // namespace veska
