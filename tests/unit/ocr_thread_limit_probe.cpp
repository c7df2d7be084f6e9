// Started by tst_ocrthreadlimit: reports each start, what OpenMP gives a recognition thread once
// limitOcrThreadsOnThisThread() has run there, and what the environment says, in this process and
// in a program it starts (as Vireot starts a browser or xdg-open).
#include "capture/OcrThreadLimit.h"

#include <QCoreApplication>
#include <QProcess>

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

int main(int argc, char **argv)
{
    // Unbuffered, so that a start is reported even if the process image were replaced next.
    const char started[] = "started\n";
    if (write(STDOUT_FILENO, started, sizeof started - 1) < 0)
        return 2;
    QCoreApplication app(argc, argv);

    // A parallel region asking for four threads, started from a recognition thread.
    int team = 0;
    std::thread recognition([&team] {
        capture::limitOcrThreadsOnThisThread();
#pragma omp parallel num_threads(4)
        {
#pragma omp single
            team = omp_get_num_threads();
        }
    });
    recognition.join();

    const char *limit = std::getenv("OMP_THREAD_LIMIT");
    std::printf("variable=%s\n", limit ? limit : "(unset)");
    std::printf("team=%d\n", team);

    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo \"${OMP_THREAD_LIMIT-(unset)}\"")});
    if (!child.waitForFinished(30000))
        return 3;
    std::printf("child=%s", child.readAllStandardOutput().constData());
    for (int i = 1; i < argc; ++i)
        std::printf("argument=%s\n", argv[i]);
    return 0;
}
