/*
 * Gathers the finished outputs of a run under temporary names in one open folder, then puts them
 * in place together. Hold closes a file and lists it in waiting, Commit renames that list into
 * place, and the destructor unlinks whatever is still listed. Follow and Decided chain outputs, so
 * that the answer for a leader sets off its followers. The static functions build and recognise
 * temporary names and must agree on the suffix and the token length.
 */
#include "util/OutputFolder.h"

#include "util/OutputError.h"
#include "util/OutputFile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {

namespace {

const char temporarySuffix[] = ".tessaravine.tmp";

// The live folders of this thread's run, newest last (a run has one; nested ones only in
// tests). Runs of several sources at once each have their thread.
std::vector<OutputFolder*>& LiveFolders()
{
    thread_local std::vector<OutputFolder*> folders;
    return folders;
}

bool AllDigits(const std::string& text, std::size_t begin, std::size_t end)
{
    return begin < end && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                      text.begin() + static_cast<std::ptrdiff_t>(end),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// The length of a run's token in temporary names.
const std::size_t tokenSize = 12;

} // namespace

OutputFolder::OutputFolder(int descriptor, const std::string& prefix, Admission admission)
    : descriptor(descriptor), descriptorCeiling(INT_MAX), prefix(prefix), admission(std::move(admission))
{
    const rlim_t reserve = 16;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && limit.rlim_cur < static_cast<rlim_t>(INT_MAX)) {
        // A limit of 1024 gives a ceiling of 1008, and one of 16 or less gives 0, where a plain
        // unsigned subtraction would wrap. An unlimited or unreadable limit leaves INT_MAX.
        descriptorCeiling = static_cast<int>(limit.rlim_cur > reserve ? limit.rlim_cur - reserve : 0);
    }
    LiveFolders().push_back(this);
}

// Must run on the thread that built the folder, since the list it leaves is that thread's own. The
// waiting files go before the close because they are named relative to the descriptor.
OutputFolder::~OutputFolder()
{
    for (const Waiting& file : waiting) {
        (void)::unlinkat(descriptor, file.temporaryName.c_str(), 0);
    }
    (void)::close(descriptor);
    std::vector<OutputFolder*>& folders = LiveFolders();
    folders.erase(std::remove(folders.begin(), folders.end(), this), folders.end());
}

OutputFolder* OutputFolder::Holding(const std::string& path)
{
    const std::vector<OutputFolder*>& folders = LiveFolders();
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        const std::string& prefix = (*folder)->prefix;
        // With the prefix "/out/", "/out/a" matches, while "/out/" has no name after it and
        // "/out/b/a" lies a folder deeper. An empty prefix takes a path without a slash.
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0
            && path.find('/', prefix.size()) == std::string::npos) {
            return *folder;
        }
    }
    return nullptr;
}

std::string OutputFolder::FileName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void OutputFolder::Follow(const std::string& leaderPath, OutputFile& file, bool whenDeclined)
{
    const auto entry = decided.find(leaderPath);
    // A leader already declined, without whenDeclined, drops the request here: nothing is queued.
    if (entry != decided.end()) {
        if (entry->second || whenDeclined) {
            file.Admit();
        }
        return;
    }
    followers.push_back(Follower{leaderPath, &file, whenDeclined});
}

void OutputFolder::Unfollow(const OutputFile& file)
{
    followers.erase(std::remove_if(followers.begin(), followers.end(),
                                   [&file](const Follower& follower) { return follower.file == &file; }),
                    followers.end());
}

void OutputFolder::Decided(const std::string& path, bool admitted)
{
    decided.emplace(path, admitted);
    if (admitted) {
        made.insert(path);
    }
    // Followers leave the list before any Admit runs, so that an Admit that comes back to Follow
    // or Unfollow cannot invalidate this loop's iterator.
    std::vector<OutputFile*> next;
    for (auto follower = followers.begin(); follower != followers.end();) {
        if (follower->leaderPath == path) {
            if (admitted || follower->whenDeclined) {
                next.push_back(follower->file);
            }
            follower = followers.erase(follower);
        } else {
            ++follower;
        }
    }
    for (OutputFile* file : next) {
        file->Admit();
    }
}

bool OutputFolder::Made(const std::string& path) const
{
    return made.count(path) != 0;
}

// The file is listed before it is closed, so that when the close fails and this throws, the
// destructor still removes the temporary.
void OutputFolder::Hold(int fileDescriptor, const std::string& temporaryName, const std::string& name,
                        const std::string& path)
{
    // Closed now, so that a run of many segments holds no descriptor per finished file.
    waiting.push_back(Waiting{temporaryName, name, path});
    // A close interrupted by a signal has still closed the file.
    if (::close(fileDescriptor) != 0 && errno != EINTR) {
        throw OutputError(OutputError::Action::Close, path, errno);
    }
}

void OutputFolder::Commit()
{
    // Every file was closed before any is renamed: a failure to close replaced nothing.
    // Each file changes places with the one it replaces, which waits under the temporary
    // name until all are in place: a failure puts every earlier file back.
    std::vector<bool> exchanged(waiting.size(), false);
    for (std::size_t done = 0; done < waiting.size(); ++done) {
        const Waiting& file = waiting[done];
        const char* temporary = file.temporaryName.c_str();
        const char* name = file.name.c_str();
        struct stat entry;
        int error = 0;
        // An exchange would also accept a directory and move it to the temporary name, so one is
        // refused first. A link is looked at itself: one that leads to a directory counts as an
        // entry to replace.
        if (::fstatat(descriptor, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(entry.st_mode)) {
            error = EISDIR;
        } else if (::renameat2(descriptor, temporary, descriptor, name, RENAME_EXCHANGE) == 0) {
            exchanged[done] = true;
        } else if ((errno != ENOENT && errno != EINVAL) || ::renameat(descriptor, temporary, descriptor, name) != 0) {
            // ENOENT: nothing to replace; EINVAL: a filesystem that cannot exchange.
            error = errno;
        }
        if (error != 0) {
            // Undone newest first, starting below the one that failed: with done at 2, index 1 and
            // then 0. The order matters when two entries share a name, because the later one
            // changed places with the earlier one's file.
            for (std::size_t back = done; back-- > 0;) {
                const Waiting& earlier = waiting[back];
                if (exchanged[back]) {
                    (void)::renameat2(descriptor, earlier.name.c_str(), descriptor, earlier.temporaryName.c_str(),
                                      RENAME_EXCHANGE);
                } else {
                    (void)::renameat(descriptor, earlier.name.c_str(), descriptor, earlier.temporaryName.c_str());
                }
            }
            throw OutputError(OutputError::Action::Create, file.path, error);
        }
    }
    // No failure can undo the run from here on. The temporary names of exchanged entries now hold
    // the replaced files, while a plain rename left nothing under its temporary name.
    for (std::size_t index = 0; index < waiting.size(); ++index) {
        if (exchanged[index]) {
            (void)::unlinkat(descriptor, waiting[index].temporaryName.c_str(), 0);
        }
    }
    waiting.clear();
}

std::size_t OutputFolder::NameMax(int directory)
{
    const long nameMax = ::fpathconf(directory, _PC_NAME_MAX);
    // An answer of -1, or of 64 and below, also gives NAME_MAX. This keeps the subtraction in
    // TemporaryName from wrapping, since its tail with a 12-digit token takes at most 40 bytes.
    return nameMax > 64 && nameMax < NAME_MAX ? static_cast<std::size_t>(nameMax) : NAME_MAX;
}

const std::string& OutputFolder::RunToken()
{
    static const std::string token = [] {
        std::uint64_t bits = 0;
        if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
            // No entropy yet (early boot): the process id and the clock differ between runs.
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            bits = (static_cast<std::uint64_t>(now) * 0x9E3779B97F4A7C15u) ^ static_cast<std::uint64_t>(::getpid());
        }
        static const char hex[] = "0123456789abcdef";
        std::string text;
        // Four bits a digit, lowest first, so 48 of the 64 bits are used: bits ending in 0x1a give
        // a token that starts with "a1".
        for (std::size_t i = 0; i < tokenSize; ++i) {
            text += hex[(bits >> (4 * i)) & 15];
        }
        return text;
    }();
    return token;
}

std::string OutputFolder::TemporaryName(const std::string& name, const std::string& token, unsigned attempt,
                                        std::size_t nameMax)
{
    const std::string tail = "." + token + "." + std::to_string(attempt) + temporarySuffix;
    // The leading dot and the tail must fit; the name gives way, cut at the start of a
    // UTF-8 character so that a listing still shows whole characters.
    std::size_t keep = name.size();
    if (1 + keep + tail.size() > nameMax) {
        // With nameMax 255 and attempt 0 the tail is 31 bytes, so 223 bytes of the name remain.
        // name[keep] is the first byte cut: while it is a continuation byte, the cut would split a
        // character and moves back.
        keep = nameMax - 1 - tail.size();
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
    }
    return "." + name.substr(0, keep) + tail;
}

bool OutputFolder::IsTemporaryName(const std::string& name, std::string& token)
{
    const std::size_t suffixSize = sizeof temporarySuffix - 1;
    // The shortest match has a one-byte name and a one-digit attempt, 33 bytes in all. Testing the
    // size first keeps the offsets below inside the string.
    if (name.size() <= suffixSize + tokenSize + 4 || name[0] != '.'
        || name.compare(name.size() - suffixSize, suffixSize, temporarySuffix) != 0) {
        return false;
    }
    // ".<name>.<token>.<attempt>" before the suffix.
    const std::size_t attemptEnd = name.size() - suffixSize;
    const std::size_t attemptDot = name.rfind('.', attemptEnd - 1);
    if (attemptDot == std::string::npos || attemptDot == 0 || !AllDigits(name, attemptDot + 1, attemptEnd)
        || attemptDot < tokenSize + 2) {
        return false;
    }
    // Counted back from the end, so that the name itself may hold dots. For ".a.", 12 digits and
    // ".0", attemptDot is 15 and tokenDot 2; the test against tokenSize + 2 above keeps the
    // subtraction from wrapping.
    const std::size_t tokenDot = attemptDot - tokenSize - 1;
    if (name[tokenDot] != '.' || tokenDot == 0) {
        return false;
    }
    const std::string found = name.substr(tokenDot + 1, tokenSize);
    if (!std::all_of(found.begin(), found.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
        return false;
    }
    token = found;
    return true;
}

void OutputFolder::RemoveTemporariesOf(int descriptor, const std::string& token)
{
    // Opened anew because closedir closes the descriptor it lists, and the caller's must stay
    // open. A failure here is silent and the temporaries stay.
    const int listing = ::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return;
    }
    DIR* directory = ::fdopendir(listing);
    if (!directory) {
        (void)::close(listing);
        return;
    }
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        std::string found;
        if (!IsTemporaryName(name, found) || found != token) {
            continue;
        }
        // Only a regular file of this user; a link is never followed.
        struct stat status;
        if (::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)
            && status.st_uid == user) {
            (void)::unlinkat(descriptor, name.c_str(), 0);
        }
    }
    (void)::closedir(directory);
}

} // namespace Ravik
