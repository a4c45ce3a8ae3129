#include "writer/WarningCodes.h"

#include "writer/Messages.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace Ravik {

namespace {

struct FixedText {
    const char* text;
    const char* code;
    bool degrades;
};

// The warnings that are whole fixed texts.
const FixedText fixedTexts[] = {
    {Messages::pcmByteOrder, "pcm_byte_order", false},
    {Messages::vbrTooLate, "mp3_vbr_too_late", false},
    {Messages::heAacAsCore, "he_aac_core", false},
    {Messages::flacWithoutStreamInfo, "flac_configuration_ignored", true},
    {Messages::lateOpusConfiguration, "opus_configuration_changed", true},
};

// Every text a message function wrote, with the kind it gave. A run writes one warning per
// kind of event, so this stays small; past the bound the oldest runs' texts are let go.
class Kinds {
public:
    void Add(const std::string& text, WarningKind kind)
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (kinds.size() >= bound) {
            kinds.clear();
        }
        kinds[text] = std::move(kind);
    }
    bool Find(const std::string& text, WarningKind& kind)
    {
        const std::lock_guard<std::mutex> guard(lock);
        const auto found = kinds.find(text);
        if (found == kinds.end()) {
            return false;
        }
        kind = found->second;
        return true;
    }

private:
    static const std::size_t bound = 1 << 16;
    std::mutex lock;
    std::unordered_map<std::string, WarningKind> kinds;
};

Kinds& WrittenKinds()
{
    static Kinds kinds;
    return kinds;
}

} // namespace

std::string Coded(const char* code, bool degrades, std::uint64_t count, std::string text)
{
    WrittenKinds().Add(text, WarningKind{code, degrades, count});
    return text;
}

std::uint64_t LeadingNumber(const std::string& count)
{
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < count.size() && std::isdigit(static_cast<unsigned char>(count[i])); ++i) {
        value = value * 10 + static_cast<unsigned>(count[i] - '0');
    }
    return i == 0 ? 1 : value;
}

WarningKind ClassifyWarning(const std::string& text)
{
    WarningKind kind;
    if (WrittenKinds().Find(text, kind)) {
        return kind;
    }
    for (const FixedText& fixed : fixedTexts) {
        if (text == fixed.text) {
            return {fixed.code, fixed.degrades, 1};
        }
    }
    return {"other", true, 1};
}

} // namespace Ravik
