/*
 * Turns the program's arguments into Options and runs the sources they name. An ArgumentReader
 * walks the arguments once, looks each switch up in switchTable and lets the entry's function
 * change the Options it is building; CheckTogether then tests the combinations that no single
 * switch can judge. RunTessaravine surrounds this with the banner, the two switches that are
 * answered without a source, and the messages for arguments that cannot be used. Problems travel
 * as exceptions: UsageError is printed with the usage after it, SwitchError with its message
 * alone. Each exit code passes through Console::CheckStandardOutput.
 */
#include "app/CommandLine.h"

#include "app/Batch.h"
#include "app/Console.h"
#include "app/ConsoleTexts.h"
#include "app/OutputTemplate.h"
#include "app/Version.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <cstring>
#include <iostream>

namespace Ravik {

namespace {

// Tells ReadLong and ReadShort where a value may come from: nowhere, the same argument or the next
// one, or the same argument only.
enum class Takes {
    nothing,
    value,       // -d out, -dout, --name clip, --name=clip
    joinedValue, // only joined: --follow or --follow=5
};

// One switch: its name ("-v" or "--report"), what it takes and what it does. A new switch
// is a line here (and its lines in the usage).
struct Switch {
    const char* name;
    Takes takes;
    const char* valueName; // in the message of a missing value
    // given tells "--follow=" from "--follow", which both arrive with an empty value: the first is
    // an error, the second means the default.
    void (*apply)(Options& options, const std::string& value, bool given);
};

// Reads plain decimal digits; signs, spaces and an empty value are refused with the caller's
// message. At most six digits are let through, so std::stoul cannot overflow and the cast loses
// nothing. most == 0 means no upper limit and allows zero; otherwise the range is 1 to most. With
// most 1024, "1024" passes while "0" and "1025" are refused; with most 0, "0" passes.
unsigned ParseCount(const std::string& value, unsigned most, const char* message)
{
    if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos) {
        throw SwitchError(message);
    }
    const unsigned long count = std::stoul(value);
    if (most != 0 && (count == 0 || count > most)) {
        throw SwitchError(message);
    }
    return static_cast<unsigned>(count);
}

// Entries without captures convert to plain function pointers. They run in the order of the
// arguments, so a value switch given twice keeps its last value. Rules that involve other switches
// belong in CheckTogether, since here the later arguments are still unread.
const Switch switchTable[] = {
    {"-v", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.extractVideo = true; }},
    {"-a", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.extractAudio = true; }},
    {"-t", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.extractTimecodes = true; }},
    {"-m", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.extractScriptData = true; }},
    {"-c", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.extractCaptions = true; }},
    {"--captions", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.extractCaptions = true; }},
    {"--plot", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.plot = true; }},
    {"-o", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.overwrite = true; }},
    {"-d", Takes::value, "<dir>",
     [](Options& o, const std::string& v, bool) {
         // Joined text is never empty here, as ReadShort then takes the next argument; this
         // catches an empty argument after -d.
         if (v.empty()) {
             throw SwitchError(Messages::emptyOutputDirectory);
         }
         o.outputDirectory = v;
     }},
    {"--name", Takes::value, "<stem>",
     [](Options& o, const std::string& v, bool) {
         o.live.stem = v;
         // Recorded apart from the stem, so that "--name=" counts as given and is refused as a bad
         // stem instead of passing for no name.
         o.named = true;
     }},
    {"--follow", Takes::joinedValue, "",
     [](Options& o, const std::string& v, bool given) {
         o.live.follow = true;
         o.live.followSeconds = given ? ParseCount(v, 0, Messages::badFollowSeconds) : Messages::defaultFollowSeconds;
     }},
    {"--report", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.report = true; }},
    {"--strict", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.strict = true; }},
    {"--skip-done", Takes::nothing, "",
     [](Options& o, const std::string&, bool) {
         o.skipDone = true;
         // Skipping finished sources turns the report on as well, whether or not --report is
         // given.
         o.report = true;
     }},
    {"--probe", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.probe = true; }},
    {"--mkv", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.matroska = true; }},
    {"--mp4", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.mp4 = true; }},
    {"--json", Takes::nothing, "", [](Options& o, const std::string&, bool) { o.json = true; }},
    {"--output", Takes::value, "<template>", [](Options& o, const std::string& v, bool) { o.outputTemplate = v; }},
    {"--root", Takes::value, "<dir>", [](Options& o, const std::string& v, bool) { o.root = v; }},
    {"--checksum", Takes::value, "sha256 or md5",
     [](Options& o, const std::string& v, bool) {
         if (v != "sha256" && v != "md5") {
             throw SwitchError(Messages::badChecksum);
         }
         o.checksum = v;
     }},
    {"--jobs", Takes::value, "<n>",
     [](Options& o, const std::string& v, bool) { o.jobs = ParseCount(v, 1024, Messages::badJobs); }},
};

// The name includes its dashes and must match whole: there are no abbreviations. Returns null for
// an unknown name; otherwise a pointer into the static table, which the caller does not own.
const Switch* FindSwitch(const std::string& name)
{
    for (const Switch& entry : switchTable) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

// These two have no entry in the table. RunTessaravine answers them when they stand alone, so the
// reader meets them only beside other arguments.
bool IsAnsweringSwitch(const std::string& argument)
{
    return argument == Messages::helpSwitch || argument == Messages::versionSwitch;
}

// A stem names files in the output directory: no directory part, not "." or "..".
bool IsPlainStem(const std::string& stem)
{
    return !stem.empty() && stem.find('/') == std::string::npos && stem != "." && stem != "..";
}

// The walk over the arguments, one at a time.
class ArgumentReader {
public:
    ArgumentReader(int argc, char** argv) : argc(argc), argv(argv) {}

    // The order of the branches matters: sources are sorted out first, then "--", then switches
    // that come too late, and only then is a name looked up. Values given apart are consumed by
    // NextValue, so they never come through this loop as arguments. Call it once per reader, as
    // index is not reset.
    Options Read()
    {
        bool switchesEnded = false;
        bool afterBareFollow = false;
        while (index < argc) {
            const std::string argument = argv[index++];
            const bool bareFollow = argument == Messages::followSwitch;
            // An argument shorter than two characters, such as a lone dash, cannot be a switch.
            // After "--" everything is a source, so a file named "-v" can be given as "-- -v".
            if (switchesEnded || argument == Messages::standardInputSource || argument.size() < 2
                || argument[0] != '-') {
                // "--follow 5": the seconds given apart are no file.
                if (afterBareFollow && argument.find_first_not_of("0123456789") == std::string::npos
                    && !boost::filesystem::exists(argument)) {
                    // Only digits straight after a bare --follow are refused, and only if no such
                    // file exists: with a file named "5" present, "--follow 5" follows that file.
                    throw UsageError(Messages::SecondsApart(argument));
                }
                options.sources.push_back(argument);
            } else if (argument == "--") {
                switchesEnded = true;
            } else if (!options.sources.empty()) {
                // "--" was handled above, so it is still accepted after a source, and names with a
                // leading dash may follow it.
                throw UsageError(Messages::SwitchAfterSource(argument, options.sources.back()));
            } else if (IsAnsweringSwitch(argument)) {
                throw UsageError(Messages::answeringSwitchNotAlone);
            } else if (argument[1] == '-') {
                ReadLong(argument);
            } else {
                ReadShort(argument);
            }
            // Set anew for each argument, so it covers just the next one. After "--", "--follow"
            // is itself a source and does not count.
            afterBareFollow = bareFollow && !switchesEnded;
        }
        return options;
    }

private:
    // "--name clip", "--name=clip", "--report".
    void ReadLong(const std::string& argument)
    {
        // Only the first equals sign splits: "--name=a=b" gives the name "--name" and the value
        // "a=b". Without one, equals is npos and substr returns the whole argument.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const Switch* entry = FindSwitch(name);
        if (entry == nullptr) {
            throw UsageError(Messages::UnknownSwitch(name, name));
        }
        const bool joined = equals != std::string::npos;
        const std::string value = joined ? argument.substr(equals + 1) : std::string();
        if (entry->takes == Takes::nothing && joined) {
            throw UsageError(Messages::UnwantedValue(name));
        }
        if (entry->takes == Takes::value && !joined) {
            entry->apply(options, NextValue(*entry), true);
            return;
        }
        // Reached by plain switches and by joined values. A bare --follow also lands here, with
        // joined false, and so leaves the next argument alone.
        entry->apply(options, value, joined);
    }

    // "-v", "-avt", "-d out", "-dout", "-avd out".
    void ReadShort(const std::string& argument)
    {
        // Each letter is looked up as a switch of its own until one takes a value. That one ends
        // the bundle: "-avd out" sets a and v and then takes "out", while "-dav" names the
        // directory "av".
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const std::string name = std::string("-") + argument[at];
            const Switch* entry = FindSwitch(name);
            if (entry == nullptr) {
                throw UsageError(Messages::UnknownSwitch(name, argument));
            }
            if (entry->takes == Takes::value) {
                const std::string rest = argument.substr(at + 1);
                entry->apply(options, rest.empty() ? NextValue(*entry) : rest, true);
                return;
            }
            entry->apply(options, std::string(), false);
        }
    }

    // Takes the next argument whatever it looks like, even with a leading dash, and moves index
    // past it so that Read does not see it again.
    std::string NextValue(const Switch& entry)
    {
        if (index >= argc) {
            throw UsageError(Messages::MissingValue(entry.name, entry.valueName));
        }
        return argv[index++];
    }

    const int argc;
    char** const argv;
    // Starts past the program's name and always points at the first argument not yet taken; Read
    // and NextValue both advance it.
    int index = 1;
    Options options;
};

// What the switches mean together.
void CheckTogether(const Options& options)
{
    // The first rule broken decides the message, so the order of these checks is the order in
    // which a user hears of several mistakes. Nothing is changed here; the options are only
    // tested.
    if (options.sources.empty()) {
        throw UsageError(Messages::noSource);
    }
    const bool several = options.sources.size() > 1;
    bool readsStandardInput = false;
    for (const std::string& source : options.sources) {
        readsStandardInput |= source == Messages::standardInputSource;
    }
    const LiveSource& live = options.live;
    if (options.named && !IsPlainStem(live.stem)) {
        throw SwitchError(Messages::badStem);
    }
    if (readsStandardInput && several) {
        throw SwitchError(Messages::standardInputAlone);
    }
    if (options.named && several) {
        throw SwitchError(Messages::nameForOneSource);
    }
    if (options.named && !options.outputTemplate.empty()) {
        throw SwitchError(Messages::nameAndTemplate);
    }
    if (readsStandardInput && !options.named) {
        throw SwitchError(Messages::nameNeeded);
    }
    if (readsStandardInput && live.follow) {
        throw SwitchError(Messages::followNeedsAFile);
    }
    if (readsStandardInput && options.skipDone) {
        throw SwitchError(Messages::skipDoneNeedsAFile);
    }
    // A probe is refused beside anything that asks for an output file, a template for its name or
    // a checksum. --report and --json are not in the list and may accompany it.
    if (options.probe
        && (options.extractAudio || options.extractVideo || options.extractTimecodes || options.extractScriptData
            || options.extractCaptions || options.plot || options.matroska || options.mp4
            || !options.outputTemplate.empty() || !options.checksum.empty())) {
        throw SwitchError(Messages::probeWritesNothing);
    }
    if (!options.outputTemplate.empty()) {
        // An empty reason means that the template is accepted. Whether a root was given goes
        // along, as the answer can depend on it.
        const std::string reason = CheckOutputTemplate(options.outputTemplate, !options.root.empty());
        if (!reason.empty()) {
            throw SwitchError(reason);
        }
    }
}

void PrintBanner(Console& console)
{
    console.Line(bannerTitle);
    console.Line(Messages::bannerDescription);
    console.Line(Messages::bannerCredits);
    console.Line("");
}

void PrintUsage(Console& console)
{
    for (const char* line : Messages::usageLines) {
        console.Line(line);
    }
}

bool IsSoleArgument(int argc, char** argv, const char* argument)
{
    return argc == 2 && std::string(argv[1]) == argument;
}

// Whether --json is among the switches: then the banner goes to standard error too.
bool AsksForJson(int argc, char** argv)
{
    // Looks at the raw arguments because the console is needed for the banner, before the switches
    // are parsed. The search ends at "--", after which "--json" would be the name of a source.
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--") {
            return false;
        }
        if (argument == "--json") {
            return true;
        }
    }
    return false;
}

} // namespace

// The reader is a temporary used for one walk. The combinations are checked only after it, when
// every switch and source is known.
Options ParseArguments(int argc, char** argv)
{
    Options options = ArgumentReader(argc, argv).Read();
    CheckTogether(options);
    return options;
}

int RunTessaravine(int argc, char** argv)
{
    // The same console prints the banner and any error, so with --json these lines stay off
    // standard output and leave it to the JSON document.
    Console console(Console::Mode::direct, AsksForJson(argc, argv));
    if (IsSoleArgument(argc, argv, Messages::versionSwitch)) {
        // The version is answered before PrintBanner, so its output is the title line alone.
        console.Line(bannerTitle);
        return Console::CheckStandardOutput(0);
    }
    PrintBanner(console);
    if (IsSoleArgument(argc, argv, Messages::helpSwitch)) {
        PrintUsage(console);
        return Console::CheckStandardOutput(0);
    }
    Options options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const SwitchError& error) {
        console.Line(Messages::errorPrefix + std::string(error.what()));
        return Console::CheckStandardOutput(1);
    } catch (const UsageError& error) {
        console.Line(Messages::errorPrefix + std::string(error.what()));
        console.Line("");
        PrintUsage(console);
        return Console::CheckStandardOutput(1);
    }
    // The code of the runs is kept unless standard output failed: then 0 becomes 1, and a code
    // that already reports a failure stays as it is.
    return Console::CheckStandardOutput(RunSources(options));
}

} // namespace Ravik
