// Started by tst_ocrthreadlimit: reports each start, then what OpenMP and the environment say
// once ensureOcrThreadLimit() has had its way.
#include "capture/OcrThreadLimit.h"

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char **argv)
{
    // Unbuffered, so that a start is reported even when the process image is replaced next.
    const char started[] = "started\n";
    if (write(STDOUT_FILENO, started, sizeof started - 1) < 0)
        return 2;

    capture::ensureOcrThreadLimit(argc, argv);

    const char *limit = std::getenv("OMP_THREAD_LIMIT");
    std::printf("variable=%s\n", limit ? limit : "(unset)");
    std::printf("openmp=%d\n", omp_get_thread_limit());
    for (int i = 1; i < argc; ++i)
        std::printf("argument=%s\n", argv[i]);
    return 0;
}
