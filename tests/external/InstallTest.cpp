// cmake --install into a temporary prefix: the program and a manual page man renders.
#include "support/Process.h"
#include "support/TempDir.h"

#include "app/Version.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// The program is run from its place in the prefix, not from the build tree, so an install rule
// that forgets it or puts it elsewhere fails here. cmake --install builds nothing: the build
// directory must be complete already.
TEST(InstallTest, ProgramAndManualPageInThePrefix)
{
    TempDir prefix;
    const ProcessResult install = RunProgram(TESSARAVINE_CMAKE_COMMAND,
                                             {"--install", TESSARAVINE_BINARY_DIR, "--prefix", prefix.Path()});
    ASSERT_EQ(install.exitCode, 0) << install.output;

    const ProcessResult version = RunProgram(prefix.File("bin/tessaravine"), {"--version"});
    // The whole output is compared, so the title and one line break is what --version may print:
    // an extra line fails.
    EXPECT_EQ(version.output, std::string(bannerTitle) + "\n");
    EXPECT_EQ(version.exitCode, 0);

    // The skip stands after the checks of the program, which therefore count on a machine without
    // man too.
    if (RunShell("command -v man").exitCode != 0) {
        GTEST_SKIP() << "man (man-db) is not installed: the page is not rendered";
    }
    const std::string page = prefix.File("share/man/man1/tessaravine.1");
    // Warnings from the formatter land in the output: none may appear.
    const ProcessResult rendered = RunShell("MANWIDTH=80 man --warnings -P cat -l '" + page + "' 2>&1 | col -bx");
    ASSERT_EQ(rendered.exitCode, 0);
    // The search is for plain text in the rendered page, and a text broken over two lines would
    // not be found. MANWIDTH=80 fixes where lines break, so a new entry has to fit on one line at
    // that width.
    for (const std::string& expected :
         {std::string("TESSARAVINE(1)"), std::string("Tessaravine ") + versionText, std::string("SYNOPSIS"),
          std::string("--strict"), std::string("source_path ..."), std::string("--probe"),
          std::string("--checksum sha256|md5"), std::string("--jobs n"), std::string("{rel}"),
          std::string("stem.report.json"), std::string("stem.chapters.txt"),
          std::string("mkvmerge -o clip.mkv --chapters clip.chapters.txt"), std::string("EXIT STATUS"),
          std::string("128+n"), std::string("stem.trackN.ext"), std::string("stem.audio.txt"),
          std::string("mkvmerge -o clip.mkv --timestamps 0:clip.txt clip.264"),
          std::string("ffmpeg -i clip.mkv -c copy -copyts clip.mp4"), std::string("xargs -0 -P \"$(nproc)\" -n 1")}) {
        EXPECT_NE(rendered.output.find(expected), std::string::npos) << expected << "\n" << rendered.output;
    }
    EXPECT_EQ(rendered.output.find("warning:"), std::string::npos) << rendered.output;
}

// A clone's page: the build makes it with its version filled in, where the README says.
TEST(InstallTest, TheBuildMakesTheManualPageOfAClone)
{
    if (RunShell("command -v man").exitCode != 0) {
        GTEST_SKIP() << "man (man-db) is not installed: the page is not rendered";
    }
    const std::string page = std::string(TESSARAVINE_BINARY_DIR) + "/doc/tessaravine.1";
    const ProcessResult rendered = RunShell("MANWIDTH=80 man --warnings -P cat -l '" + page + "' 2>&1 | col -bx");
    ASSERT_EQ(rendered.exitCode, 0);
    EXPECT_NE(rendered.output.find(std::string("Tessaravine ") + versionText), std::string::npos) << rendered.output;
    // An @ in the page means a placeholder that was not filled in, so the page's own text must do
    // without that character.
    EXPECT_EQ(rendered.output.find('@'), std::string::npos) << rendered.output;
    const ProcessResult readme =
        RunShell("grep -c 'man -l build-run/doc/tessaravine.1' '" TESSARAVINE_SOURCE_DIR "/README.md'");
    // grep -c counts matching lines: the README gives the command on exactly one line, and a
    // second mention would make this "2".
    EXPECT_EQ(readme.output, "1\n");
}

} // namespace
} // namespace Ravik
