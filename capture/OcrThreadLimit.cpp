#include "capture/OcrThreadLimit.h"

#include <QtGlobal>

#include <omp.h>

namespace capture {

void limitOcrThreadsOnThisThread()
{
    thread_local bool limited = false;
    if (limited)
        return;
    limited = true;
    // The variable is the user's (nothing here sets it). Qt's reading is safe beside its writers.
    if (qEnvironmentVariableIsSet("OMP_THREAD_LIMIT"))
        return;
    omp_set_max_active_levels(0);
}

} // namespace capture
