/*
 * Keeps one text in two parts: file holds the first spilled bytes, held everything after them.
 * Append grows held and moves it to the file once it reaches holdSize. The readers take the file
 * part first and held last, which keeps the order of the appends.
 */
#include "script/SpilledText.h"

#include <algorithm>
#include <vector>

namespace Ravik {

void SpilledText::Append(const std::string& text)
{
    held += text;
    // A failed write changes neither spilled nor held: the next Append tries again at the same
    // offset.
    if (held.size() >= holdSize && file.Write(held.data(), held.size(), spilled)) {
        spilled += held.size();
        held.clear();
    }
}

void SpilledText::WriteTo(OutputFile& output) const
{
    std::vector<char> piece(holdSize);
    for (std::uint64_t at = 0; at < spilled; at += piece.size()) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), spilled - at));
        file.Read(piece.data(), size, at);
        output.Write(piece.data(), size);
    }
    output.Write(held.data(), held.size());
}

std::string SpilledText::Text() const
{
    std::string text(static_cast<std::size_t>(spilled), '\0');
    if (spilled > 0) {
        file.Read(&text[0], text.size(), 0);
    }
    return text + held;
}

void SpilledText::ForEachLine(const std::function<void(const std::string&)>& take) const
{
    // Kept across the pieces, so that a line cut by a piece's end, or running from the file into
    // held, is passed on whole.
    std::string line;
    const auto split = [&](const char* data, std::size_t size) {
        for (const char* end = data + size; data < end;) {
            const char* newline = std::find(data, end, '\n');
            line.append(data, newline);
            if (newline == end) {
                return;
            }
            take(line);
            line.clear();
            data = newline + 1;
        }
    };
    std::vector<char> piece(holdSize);
    for (std::uint64_t at = 0; at < spilled; at += piece.size()) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), spilled - at));
        file.Read(piece.data(), size, at);
        split(piece.data(), size);
    }
    split(held.data(), held.size());
    // A last line without "\n" still counts; a text ending in "\n" gives no extra empty line.
    if (!line.empty()) {
        take(line);
    }
}

} // namespace Ravik
