/*
 * Provides the one process-wide mutex that every postCall hand-off shares.
 */
#include "PostCall.h"

std::mutex& postcall::handOffLock()
{
    static std::mutex lock;
    return lock;
}
