#pragma once

#include <mutex>
#include <string>

namespace Ravik {

// The console text of one source's run. Direct: each line goes out as it comes, as a
// run of one source always did. Held (several sources read at once): the lines wait and
// go out together when the run ends, so that runs side by side do not mix theirs. With
// --json the lines go to standard error: standard output holds the report alone.
class Console {
public:
    enum class Mode { direct, held };
    Console(Mode mode, bool linesToStandardError);
    ~Console(); // writes what is held
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void Line(const std::string& text);
    // One line on standard error at once (the error line that names the source of a failed run).
    static void ErrorLine(const std::string& text);
    // The overwrite question, asked at once whatever the mode: one question at a time for
    // the whole program. answered is false when standard input ended before an answer.
    bool Ask(const std::string& question, bool& answered);
    // Direct: flushes standard output. Held: nothing, the lines wait for the end.
    void Flush();
    // Writes what is held: the run has ended.
    void Release();

    // Every write to standard output goes through here, under one lock.
    static void WriteStandardOutput(const std::string& text, bool flush);
    // The reason the first failed write to standard output gave, or 0.
    static int StandardOutputError();
    // Flushes standard output; a failure there (now or before) makes a successful run's
    // exit code 1, with one line on standard error. Returns the exit code.
    static int CheckStandardOutput(int exitCode);

private:
    void Out(const std::string& text);

    const Mode mode;
    const bool toStandardError;
    std::string heldLines;
};

} // namespace Ravik
