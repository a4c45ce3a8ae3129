// measured_exec SECONDS REPORT PROGRAM [ARGUMENT...]
// Runs PROGRAM, ends it with SIGALRM after SECONDS, and writes to the file REPORT one
// line: exit code (-1 after a signal), signal, wall-clock seconds, peak resident set
// size in kilobytes. A process of its own, so that the peak memory is the program's
// and not that of a large test process that forked it (Linux counts the memory of
// the process image that exec replaces).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: measured_exec SECONDS REPORT PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const unsigned seconds = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        return 2;
    }
    if (child == 0) {
        alarm(seconds); // survives exec; its default action ends the program
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage = {};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::FILE* report = std::fopen(argv[2], "w");
    if (!report) {
        return 2;
    }
    std::fprintf(report, "%d %d %.6f %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                 WIFSIGNALED(status) ? WTERMSIG(status) : 0, elapsed, usage.ru_maxrss);
    std::fclose(report);
    return 0;
}
