#pragma once

#include <string>

namespace Ravik {

// --output TEMPLATE: where a source's outputs go and what they are called, for runs over
// an archive. {dir} is the source's folder, {stem} its name without the extension and
// {rel} its folder relative to --root ("." for a source right in it). The last part of
// the expansion is the stem of the outputs, what comes before it their folder: relative
// to -d (or, without -d, to the source's folder) unless it starts with {dir}.
struct OutputPlace {
    std::string base;      // the folder that exists already, absolute
    std::string folders;   // below it, made as needed: "a/b", or ""
    std::string directory; // base and folders
    std::string stem;
};

// Whether the template can be expanded at all (a known placeholder, {rel} with a root,
// something to name the outputs after); returns the reason it cannot, or "".
std::string CheckOutputTemplate(const std::string& pattern, bool haveRoot);

// sourcePath absolute; outputDirectory and root absolute or "". Throws InputError for a
// source outside the root, or an expansion that climbs out of its folder ("..").
OutputPlace ExpandOutputTemplate(const std::string& pattern, const std::string& sourcePath,
                                 const std::string& outputDirectory, const std::string& root);

// Makes the folders of place below its base, one at a time, never through a symbolic
// link (a link planted in the tree would lead the outputs elsewhere). Throws InputError
// with the system's reason.
void MakeOutputFolders(const OutputPlace& place);

} // namespace Ravik
