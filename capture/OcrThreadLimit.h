#pragma once

namespace capture {

// Text recognition runs several times slower on few cores when OpenMP spreads each recognition
// over threads; OMP_THREAD_LIMIT=1 prevents that, but OpenMP reads it once, while the process
// loads, so setting it in main() is too late. Call this first thing in main(): when the variable
// is missing it sets it to 1 and starts the program again in place (same process id, arguments
// and environment otherwise). Returns when the variable was already set (to any value, which is
// kept) or when starting again is impossible.
void ensureOcrThreadLimit(int argc, char **argv);

} // namespace capture
