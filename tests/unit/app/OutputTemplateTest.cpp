/*
 * Checks how an output pattern turns into a folder and a file stem, which patterns are refused,
 * and how the folders are then created on disk. ExpandOutputTemplate turns the pattern, source
 * path, output folder and root into an OutputPlace. MakeOutputFolders later acts on that place, so
 * the last test runs the two in that order inside a temporary folder.
 */
#include "app/OutputTemplate.h"

#include "support/TempDir.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

TEST(OutputTemplateTest, ExpandsIntoAFolderBelowItsBaseAndAStem)
{
    const struct {
        std::string pattern;
        std::string source;
        std::string outputDirectory;
        std::string root;
        // A relative pattern starts from outputDirectory, or from the source's own folder when
        // that is empty: "{stem}-extracted" for /in/clip.flv lands in /in. A pattern that begins
        // with {dir} ignores outputDirectory.
        std::string directory;
        // The part of directory below its base, empty when the two are the same; "./" adds nothing
        // to it.
        std::string folders;
        std::string stem;
    } cases[] = {
        {"{rel}/{stem}", "/archive/a/b/c/clip.flv", "/out", "/archive", "/out/a/b/c", "a/b/c", "clip"},
        {"{rel}/{stem}", "/archive/clip.flv", "/out", "/archive", "/out", "", "clip"},
        {"{rel}/{stem}", "/archive/a/clip.flv", "/out", "/archive/", "/out/a", "a", "clip"},
        {"{stem}-extracted", "/in/clip.flv", "", "", "/in", "", "clip-extracted"},
        {"{dir}/done/{stem}", "/in/x/clip.flv", "/out", "", "/in/x/done", "done", "clip"},
        {"by-name/{stem}/{stem}", "/in/clip.flv", "/out", "", "/out/by-name/clip", "by-name/clip", "clip"},
        {"./{stem}", "/in/clip.flv", "/out", "", "/out", "", "clip"},
    };
    for (const auto& c : cases) {
        const OutputPlace place = ExpandOutputTemplate(c.pattern, c.source, c.outputDirectory, c.root);
        EXPECT_EQ(place.directory, c.directory) << c.pattern << " " << c.source;
        EXPECT_EQ(place.folders, c.folders) << c.pattern << " " << c.source;
        EXPECT_EQ(place.stem, c.stem) << c.pattern << " " << c.source;
    }
}

TEST(OutputTemplateTest, RefusesWhatCannotBeExpanded)
{
    // The result is the error text, and an empty string means the pattern is accepted. The second
    // argument says whether a root was given.
    EXPECT_EQ(CheckOutputTemplate("{rel}/{stem}", true), "");
    EXPECT_EQ(CheckOutputTemplate("{rel}/{stem}", false),
              "--output uses {rel}: give the folder it is relative to with --root <dir>.");
    EXPECT_EQ(CheckOutputTemplate("{name}", false), "--output knows {dir}, {stem} and {rel}, not {name}.");
    EXPECT_EQ(CheckOutputTemplate("out/", false), "--output ends with the name of the outputs, as in {rel}/{stem}.");
    // These depend on the source path or would leave the base: a source outside the root, a folder
    // that climbs with "..", and a stem that is itself "..".
    EXPECT_THROW(ExpandOutputTemplate("{rel}/{stem}", "/elsewhere/clip.flv", "/out", "/archive"), InputError);
    EXPECT_THROW(ExpandOutputTemplate("../{stem}", "/in/clip.flv", "/out", ""), InputError);
    EXPECT_THROW(ExpandOutputTemplate("{rel}/..", "/archive/a/clip.flv", "/out", "/archive"), InputError);
}

// The folders are made one at a time, and a link planted where one goes is not followed.
TEST(OutputTemplateTest, MakesFoldersButNeverFollowsALink)
{
    TempDir dir;
    boost::filesystem::create_directory(dir.File("out"));
    boost::filesystem::create_directory(dir.File("elsewhere"));
    const OutputPlace place =
        ExpandOutputTemplate("{rel}/{stem}", dir.File("in/a/b/clip.flv"), dir.File("out"), dir.File("in"));
    MakeOutputFolders(place);
    MakeOutputFolders(place); // already there
    EXPECT_TRUE(boost::filesystem::is_directory(dir.File("out/a/b")));
    ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("out/x").c_str()), 0);
    // The place needs x and then y below out, and x is now the link. The error has to name out/x,
    // the first folder that cannot be used.
    const OutputPlace linked =
        ExpandOutputTemplate("{rel}/{stem}", dir.File("in/x/y/clip.flv"), dir.File("out"), dir.File("in"));
    try {
        MakeOutputFolders(linked);
        ADD_FAILURE() << "a link was followed";
    } catch (const InputError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot write to " + dir.File("out/x") + ": A symbolic link, not a folder made for the outputs.");
    }
    // An empty target proves that y was not created through the link before the exception.
    EXPECT_TRUE(ListDirectory(dir.File("elsewhere")).empty());
}

} // namespace
} // namespace Ravik
