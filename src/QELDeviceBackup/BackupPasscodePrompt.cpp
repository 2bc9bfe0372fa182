/*
 * Tells from a failed backup's output whether the device stayed locked.
 */
#include "BackupPasscodePrompt.h"

namespace BackupPasscodePrompt {

bool saysLocked(const QByteArray& output)
{
    return output.toLower().contains("mberrordomain/208") || output.contains(kFailedLine);
}

} // namespace BackupPasscodePrompt
