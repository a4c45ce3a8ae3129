/*
 * Turns an --output template into a folder and a stem, and makes the folders. Expand does the
 * replacing for both users: CheckOutputTemplate runs it with a dummy value just to see which names
 * occur, and ExpandOutputTemplate runs it with the values of one source. The result separates the
 * base, which must exist, from the folders below it, which MakeOutputFolders creates.
 * ExpandOutputTemplate does not check for unknown placeholders itself, so the template has to pass
 * CheckOutputTemplate first.
 */
#include "app/OutputTemplate.h"

#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace Ravik {

namespace {

const char* const placeholders[] = {"{dir}", "{stem}", "{rel}"};

// The template's text with each placeholder replaced by value(name).
template <class Value>
std::string Expand(const std::string& pattern, Value value)
{
    std::string result;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        if (open == std::string::npos) {
            result += pattern.substr(at);
            break;
        }
        result += pattern.substr(at, open - at);
        const std::size_t close = pattern.find('}', open);
        // A brace that is never closed takes the rest of the pattern as its name, so "{stem"
        // reaches value as "{stem" and is reported as unknown.
        const std::string name =
            pattern.substr(open, close == std::string::npos ? std::string::npos : close - open + 1);
        // The value is added to the result and not searched again, so a folder whose own name
        // contains braces stays as it is.
        result += value(name);
        at = close == std::string::npos ? pattern.size() : close + 1;
    }
    return result;
}

bool Known(const std::string& name)
{
    for (const char* placeholder : placeholders) {
        if (name == placeholder) {
            return true;
        }
    }
    return false;
}

// The stem the outputs of a source are named after: its name without the extension.
std::string StemOf(const std::string& sourcePath)
{
    // Only the last extension goes: "talk.part1.flv" gives "talk.part1".
    return fs::path(sourcePath).stem().string();
}

// The source's folder relative to root, "." when it lies right in it; false outside it.
bool RelativeFolder(const std::string& sourcePath, const std::string& root, std::string& relative)
{
    // The comparison works on the text of the paths and does not resolve links. With root /arc,
    // /arc/2020/a.flv gives "2020" and /arc/a.flv gives ".", while /other/a.flv gives "../other"
    // and is refused.
    const fs::path folder = fs::path(sourcePath).parent_path().lexically_normal();
    const fs::path base = fs::path(root).lexically_normal();
    const fs::path path = folder.lexically_relative(base);
    if (path.empty() || *path.begin() == "..") {
        return false;
    }
    relative = path.string();
    return true;
}

} // namespace

std::string CheckOutputTemplate(const std::string& pattern, bool haveRoot)
{
    std::string unknown;
    bool usesRel = false;
    Expand(pattern, [&](const std::string& name) {
        if (!Known(name) && unknown.empty()) {
            unknown = name;
        }
        usesRel |= name == "{rel}";
        return std::string("x");
    });
    if (!unknown.empty()) {
        return "--output knows {dir}, {stem} and {rel}, not " + unknown + ".";
    }
    if (usesRel && !haveRoot) {
        return "--output uses {rel}: give the folder it is relative to with --root <dir>.";
    }
    // The test for an empty pattern must come first, as back() needs at least one character.
    if (pattern.empty() || pattern.back() == '/') {
        return "--output ends with the name of the outputs, as in {rel}/{stem}.";
    }
    return "";
}

OutputPlace ExpandOutputTemplate(const std::string& pattern, const std::string& sourcePath,
                                 const std::string& outputDirectory, const std::string& root)
{
    std::string relative = ".";
    // With a root given, a source outside it is refused even when the template does not use {rel}.
    if (!root.empty() && !RelativeFolder(sourcePath, root, relative)) {
        throw InputError(sourcePath + " is not in the --root folder " + root + ".");
    }
    const std::string sourceFolder = fs::path(sourcePath).parent_path().string();
    OutputPlace place;
    std::string rest = pattern;
    const std::string dirPlaceholder = "{dir}";
    // Only a {dir} at the very start chooses the base. One further on is replaced by its text and
    // so becomes folders below the base.
    if (rest.compare(0, dirPlaceholder.size(), dirPlaceholder) == 0) {
        place.base = sourceFolder;
        rest = rest.substr(dirPlaceholder.size());
    } else {
        place.base = outputDirectory.empty() ? sourceFolder : outputDirectory;
    }
    const std::string expanded = Expand(rest, [&](const std::string& name) {
        return name == "{dir}" ? sourceFolder : name == "{stem}" ? StemOf(sourcePath) : relative;
    });
    // The parts below the base: "." parts ({rel} of a source right in the root) and empty
    // ones fall away; ".." would climb out of the folder the outputs were given.
    std::string stem;
    // Each part waits in stem until another follows and shows that it was a folder; the last one
    // stays as the stem. "2020/may/a" gives folders "2020/may" and stem "a".
    for (const fs::path& part : fs::path(expanded)) {
        const std::string text = part.string();
        if (text.empty() || text == "." || text == "/") {
            continue;
        }
        // Any ".." part is refused, even where a later part would lead back inside, as in
        // "a/../b".
        if (text == "..") {
            throw InputError("--output gives " + expanded + " for " + sourcePath + ", which climbs out of " + place.base
                             + " (\"..\").");
        }
        if (!stem.empty()) {
            place.folders += (place.folders.empty() ? "" : "/") + stem;
        }
        stem = text;
    }
    // This happens when the parts all fall away, as with the template {rel} for a source right in
    // the root, which expands to ".".
    if (stem.empty()) {
        throw InputError("--output gives no name for the outputs of " + sourcePath + ".");
    }
    place.stem = stem;
    place.directory = place.folders.empty() ? place.base : place.base + "/" + place.folders;
    return place;
}

void MakeOutputFolders(const OutputPlace& place)
{
    if (place.folders.empty()) {
        return;
    }
    // The base may be reached through a link and is not created; only the folders below it are
    // held to the stricter rule.
    int folder = ::open(place.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        throw InputError(errno == ENOENT || errno == ENOTDIR
                             ? Messages::MissingOutputDirectory(place.base)
                             : Messages::CannotWriteTo(place.base, std::strerror(errno)));
    }
    std::string made = place.base;
    for (const fs::path& part : fs::path(place.folders)) {
        const std::string name = part.string();
        made += "/" + name;
        // A folder that exists already is used as it is. A file of that name also gives EEXIST,
        // and the open below then fails on it.
        if (::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) {
            const int reason = errno;
            ::close(folder);
            throw InputError(Messages::CannotWriteTo(made, std::strerror(reason)));
        }
        const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved at once, because the calls that follow may change errno.
        const int reason = errno;
        struct stat entry;
        // Looked at only after a failed open, so that the message can name a link as the cause.
        const bool link =
            next < 0 && ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode);
        ::close(folder);
        if (next < 0) {
            throw InputError(Messages::CannotWriteTo(made, link ? "A symbolic link, not a folder made for the outputs"
                                                                : std::strerror(reason)));
        }
        // The next name is looked up from this descriptor and not from a path, so the folders
        // already passed cannot be exchanged for others on the way down.
        folder = next;
    }
    ::close(folder);
}

} // namespace Ravik
