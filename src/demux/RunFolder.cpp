#include "demux/RunFolder.h"

#include "util/OutputFolder.h"
#include "util/RegularFile.h"
#include "writer/Messages.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {

namespace {

const char lockSuffix[] = ".tessaravine.lock";
const std::size_t identityMax = 512;

std::string FirstLine(const char* path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// What identifies the kernel and namespace a process id belongs to: the host name, the
// boot and the PID namespace (a container's processes have ids of their own).
std::string Place()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        std::strcpy(host, "-");
    }
    for (char* c = host; *c; ++c) {
        if (*c == ' ' || static_cast<unsigned char>(*c) < 0x20) {
            *c = '_';
        }
    }
    std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
    char ns[64] = {};
    const ssize_t nsSize = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    return std::string(host) + " " + (boot.empty() ? "-" : boot) + " " + (nsSize > 0 ? std::string(ns) : "-");
}

// The 64-bit FNV-1a hash of text, for a stem too long for the claim's name.
std::uint64_t Hash(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    }
    return hash;
}

// A claim's text as Identity writes it: five fields, the last the 12 hexadecimal digits of
// a run's token, one line.
bool IsIdentity(const std::string& text)
{
    if (text.empty() || text.back() != '\n' || text.find('\0') != std::string::npos
        || text.find('\n') != text.size() - 1) {
        return false;
    }
    std::istringstream fields(text);
    std::string host, boot, ns, pid, token, more;
    fields >> host >> boot >> ns >> pid >> token >> more;
    return !token.empty() && more.empty() && token.size() == 12
           && token.find_first_not_of("0123456789abcdef") == std::string::npos
           && pid.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

RunFolder::RunFolder(const std::string& directory) : directory(directory)
{
    const std::string path = directory.empty() ? "." : directory;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            throw InputError(Messages::MissingOutputDirectory(path));
        }
        throw InputError(Messages::CannotWriteTo(directory, std::strerror(errno)));
    }
    if (!S_ISDIR(status.st_mode)) {
        throw InputError(Messages::CannotWriteTo(directory, std::strerror(ENOTDIR)));
    }
    // Read access lets the folder be listed for a killed run's temporary files; without it
    // the folder is only searched.
    descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        descriptor = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (descriptor < 0) {
        throw InputError(Messages::CannotWriteTo(directory, std::strerror(errno)));
    }
}

RunFolder::~RunFolder()
{
    if (lock >= 0) {
        // Removed while still locked, and only if the name is still this claim's: a run
        // waiting on the old file sees the name gone and makes a new one.
        struct stat held;
        struct stat named;
        if (::fstat(lock, &held) == 0 && ::fstatat(descriptor, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino && ownClaim) {
            (void)::unlinkat(descriptor, lockName.c_str(), 0);
        }
        (void)::close(lock);
    }
    (void)::close(descriptor);
}

std::string RunFolder::LockName(const std::string& stem)
{
    const std::size_t room = NAME_MAX - 1 - (sizeof lockSuffix - 1);
    if (stem.size() <= room) {
        return "." + stem + lockSuffix;
    }
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Hash(stem)));
    return "." + stem.substr(0, room - std::strlen(hash)) + hash + lockSuffix;
}

std::string RunFolder::Identity()
{
    static const std::string identity = Place() + " " + std::to_string(::getpid()) + " " + OutputFolder::RunToken();
    return identity;
}

void RunFolder::Claim(const std::string& stem, const std::string& base)
{
    lockName = LockName(stem);
    const std::string lockPath = base.substr(0, base.size() - stem.size()) + lockName;
    // A few tries: a run that ends removes its file, which another may have opened already.
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool created = true;
        int file = ::openat(descriptor, lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        struct stat status;
        if (file < 0 && errno == EEXIST) {
            created = false;
            file = OpenRegularAt(descriptor, lockName, O_RDWR, status);
            if (file < 0 && errno == EACCES) {
                file = OpenRegularAt(descriptor, lockName, O_RDONLY, status); // another user's claim
            }
            if (file < 0 && errno == ENOENT) {
                continue;
            }
        }
        if (file < 0 && created && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            // A folder this run cannot write to: nothing of the run can be made there, and the
            // first output says why in its own words.
            return;
        }
        if (file < 0) {
            throw InputError(Messages::CannotClaim(lockPath, std::strerror(errno == EINVAL ? EEXIST : errno)));
        }
        if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
            char holder[identityMax] = {};
            const ssize_t got = ::pread(file, holder, sizeof holder - 1, 0);
            (void)::close(file);
            std::istringstream fields(std::string(holder, got > 0 ? static_cast<std::size_t>(got) : 0));
            std::string host, boot, ns, pid;
            fields >> host >> boot >> ns >> pid;
            throw InputError(Messages::OutputsInUse(base, pid, host));
        }
        struct stat held;
        struct stat named;
        if (::fstat(file, &held) != 0 || ::fstatat(descriptor, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
            (void)::close(file); // the name went to another claim meanwhile
            continue;
        }
        lock = file;
        // A file that merely has the claim's name (a source called so, say) is locked but
        // never rewritten or removed: only a claim, new or one this program wrote, is.
        ownClaim = created;
        if (!created && held.st_size >= 0 && static_cast<std::size_t>(held.st_size) < identityMax) {
            char earlier[identityMax] = {};
            const ssize_t got = ::pread(lock, earlier, sizeof earlier - 1, 0);
            const std::string text(earlier, got > 0 ? static_cast<std::size_t>(got) : 0);
            ownClaim = held.st_uid == ::geteuid() && (text.empty() || IsIdentity(text));
            if (ownClaim && !text.empty()) {
                TakeOver(text);
            }
        }
        // Written over the old text, then cut to length: never a truncation to 0, after which
        // ext4 writes the file out at its close (auto_da_alloc), a few milliseconds per run.
        const std::string identity = Identity() + "\n";
        if (ownClaim && ::pwrite(lock, identity.data(), identity.size(), 0) == static_cast<ssize_t>(identity.size())) {
            (void)::ftruncate(lock, static_cast<off_t>(identity.size()));
        }
        return;
    }
    throw InputError(Messages::CannotClaim(lockPath, std::strerror(EAGAIN)));
}

// The claim was left by a run that holds its lock no more: it was killed. Its temporaries
// are removed when it ran on this host, since this boot, in this PID namespace, and its
// process is gone; a run elsewhere is never judged from here (its locks may not reach this
// host), so its files stay.
void RunFolder::TakeOver(const std::string& earlier)
{
    std::istringstream fields(earlier);
    std::string host, boot, ns, pid, token;
    fields >> host >> boot >> ns >> pid >> token;
    std::istringstream mine(Identity());
    std::string myHost, myBoot, myNs;
    mine >> myHost >> myBoot >> myNs;
    if (token.empty() || token == OutputFolder::RunToken() || host != myHost || boot != myBoot || ns != myNs
        || pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) {
        return;
    }
    const pid_t process = static_cast<pid_t>(std::stol(pid));
    if (process <= 0 || ::kill(process, 0) == 0 || errno == EPERM) {
        return; // a process of that id lives: not judged dead
    }
    OutputFolder::RemoveTemporariesOf(descriptor, token);
}

} // namespace Ravik
