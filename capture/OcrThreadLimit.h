#pragma once

namespace capture {

// Text recognition runs several times slower on few cores when OpenMP spreads each recognition
// over threads that then mostly wait for one another. Call this on a recognition thread before
// its first recognition: parallel regions started from this thread then run on it alone
// (omp_set_max_active_levels(0) and omp_set_num_threads(1), which OpenMP keeps per thread).
// The process environment is never touched, so programs Vireot starts inherit the user's own
// OpenMP settings. Where the user set OMP_THREAD_LIMIT themselves, their limit stands and this
// does nothing. Cheap to call again.
void limitOcrThreadsOnThisThread();

} // namespace capture
