#include "capture/OcrThreadLimit.h"

#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace capture {

void ensureOcrThreadLimit(int argc, char **argv)
{
    if (std::getenv("OMP_THREAD_LIMIT"))
        return;
    if (setenv("OMP_THREAD_LIMIT", "1", 1) != 0)
        return;

    // The arguments as given, ending in a null pointer, whatever state argv is in.
    std::vector<char *> arguments;
    if (argv) {
        for (int i = 0; i < argc && argv[i]; ++i)
            arguments.push_back(argv[i]);
    }
    static char fallbackName[] = "vireot";
    if (arguments.empty())
        arguments.push_back(fallbackName);
    arguments.push_back(nullptr);

    // The running executable itself, even when it was started through a relative path or a link.
    execv("/proc/self/exe", arguments.data());
    // Still here: starting again failed. Carry on; the variable at least reaches child processes.
}

} // namespace capture
