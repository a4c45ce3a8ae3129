/*
 * Runs a program through a helper executable that measures it. The helper gets the time limit, the
 * path of a report file, and the program with its arguments; its output streams go to a second
 * scratch file. After the helper has ended, RunMeasured takes the exit code, signal, time and
 * memory from the report and the text from the output file. Both files are deleted on return and
 * when an exception is thrown.
 */
#include "support/MeasuredRun.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Ravik {
namespace Test {

namespace {

// A temporary file for this call alone, named by path.
class ScratchFile {
public:
    ScratchFile()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/tessaravine-run-XXXXXX";
        // mkostemp replaces the X characters in place, so the name is kept as a writable,
        // zero-terminated array.
        name.assign(pattern.begin(), pattern.end());
        name.push_back('\0');
        descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0) {
            throw std::runtime_error("mkostemp failed");
        }
    }
    ~ScratchFile()
    {
        close(descriptor);
        unlink(name.data());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    std::string Read() const
    {
        std::string text;
        char buffer[4096];
        ssize_t n;
        // The child writes through a duplicate of this descriptor and so moves the shared file
        // offset; without the rewind, reading would start at the end of its output.
        lseek(descriptor, 0, SEEK_SET);
        while ((n = read(descriptor, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    std::vector<char> name;
    int descriptor = -1;
};

} // namespace

MeasuredResult RunMeasured(const std::string& program, const std::vector<std::string>& arguments,
                           unsigned timeLimitSeconds)
{
    // The output goes to a file, not a pipe: nothing to drain while waiting, and the
    // descriptors are close-on-exec so none leaks into children spawned by other threads.
    const ScratchFile output;
    const ScratchFile report;
    const std::string seconds = std::to_string(timeLimitSeconds);
    // The array holds pointers into these strings, which must therefore outlive the posix_spawn
    // call. The report is passed by path because its descriptor closes on exec.
    std::vector<char*> argv = {const_cast<char*>(TESSARAVINE_MEASURED_EXEC), const_cast<char*>(seconds.c_str()),
                               const_cast<char*>(report.name.data()), const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Duplicates do not inherit close-on-exec, so 1 and 2 stay open in the helper. They share one
    // offset, so the two streams append to each other instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, output.descriptor, 1);
    posix_spawn_file_actions_adddup2(&actions, output.descriptor, 2);
    pid_t helper = 0;
    const int spawned = posix_spawn(&helper, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start measured_exec");
    }
    int status = 0;
    while (waitpid(helper, &status, 0) < 0) {
    }
    MeasuredResult result;
    long kilobytes = 0;
    // A non-zero status here is the helper's own failure; the measured program's exit code is the
    // first of the four numbers in the report.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0
        || std::sscanf(report.Read().c_str(), "%d %d %lf %ld", &result.exitCode, &result.signal, &result.seconds,
                       &kilobytes) != 4) {
        throw std::runtime_error("measured_exec failed");
    }
    // The report gives kilobytes: 2048 becomes 2097152 bytes.
    result.maxResidentBytes = kilobytes * 1024L;
    result.output = output.Read();
    return result;
}

} // namespace Test
} // namespace Ravik
