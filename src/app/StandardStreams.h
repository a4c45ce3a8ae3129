#pragma once

namespace Ravik {

// Gives each of descriptors 0, 1 and 2 that is closed at start a /dev/null of its own,
// so that no file the run opens later takes its number: a source opened as descriptor 0
// would answer the overwrite question with its own bytes. Opened read-only, so that the
// program's writes to a closed standard output still fail, as the user's redirection meant.
// Also ignores SIGPIPE: a reader that goes away makes writes to standard output fail
// (reported at the end) instead of killing the run with its outputs half made.
// Call first, before anything opens a file.
void PrepareStandardStreams();

// Raises the limit of open files to the most the system allows this process: every track
// with its timecode file holds two open outputs until the end of the run.
void RaiseOpenFileLimit();

} // namespace Ravik
