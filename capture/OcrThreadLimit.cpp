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
    // No parallel region started from this thread is active, and none asks for more than one
    // thread. Measured against OMP_THREAD_LIMIT=1 (bench_omp_limit): the same CPU time per
    // recognition, and the same time within the run-to-run spread.
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
}

} // namespace capture
