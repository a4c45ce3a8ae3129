// The text of CEA-708 services from byte sequences written after the standard's command
// descriptions (DefineWindow and the window commands, the code sets, the packet and
// service block layout): the test's own writing, apart from the decoder.
#include "codec/Cea708Decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Ravik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// DefineWindow n: visible or not, priority, rows and columns (anchor, styles: defaults).
Bytes Define(int window, bool visible, int rows, int columns, int priority = 0)
{
    return {static_cast<std::uint8_t>(0x98 + window),
            static_cast<std::uint8_t>((visible ? 0x20 : 0) | priority),
            0x00,
            0x00,
            static_cast<std::uint8_t>(rows - 1),
            static_cast<std::uint8_t>(columns - 1),
            0x09};
}

Bytes Text(const std::string& ascii)
{
    return Bytes(ascii.begin(), ascii.end());
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::uint8_t CW0 = 0x80, CLW = 0x88, DSW = 0x89, HDW = 0x8A, TGW = 0x8B, DLW = 0x8C, RST = 0x8F, CR = 0x0D;

struct Block {
    int service;
    Bytes data;
};

// One DTVCC packet of these service blocks, handed to the decoder pair by pair at time:
// header (sequence, size / 2), each block's header (a service past 6 as 7 and a byte of its
// own), 00 padding to an even size.
void Send(Cea708Decoder& decoder, std::int64_t time, const std::vector<Block>& blocks, int sequence = 0)
{
    Bytes packet = {0};
    for (const Block& block : blocks) {
        if (block.service < 7) {
            packet.push_back(static_cast<std::uint8_t>(block.service << 5 | block.data.size()));
        } else {
            packet.push_back(static_cast<std::uint8_t>(7 << 5 | block.data.size()));
            packet.push_back(static_cast<std::uint8_t>(block.service));
        }
        packet = packet + block.data;
    }
    if (packet.size() % 2 != 0) {
        packet.push_back(0);
    }
    EXPECT_LE(packet.size(), 128u);
    packet[0] = static_cast<std::uint8_t>(sequence << 6 | (packet.size() / 2 & 0x3F));
    for (std::size_t i = 0; i < packet.size(); i += 2) {
        decoder.Decode(i == 0, packet[i], packet[i + 1], time);
    }
}

std::string Dump(const Cea708Decoder& decoder, int service)
{
    std::string text;
    const auto found = decoder.Cues().find(service);
    if (found == decoder.Cues().end()) {
        return text;
    }
    for (const CaptionCue& cue : found->second) {
        text += std::to_string(cue.start) + "-" + std::to_string(cue.end) + " [" + cue.text + "]\n";
    }
    return text;
}

// Pop-on as encoders do it: text into a hidden window, shown by ToggleWindows, which hides
// the window shown before; DeleteWindows ends the last.
TEST(Cea708DecoderTest, HiddenWindowsShownByToggleAndDeleted)
{
    Cea708Decoder decoder;
    Send(decoder, 500, {{1, Define(1, false, 2, 32) + Text("HELLO") + Bytes{CR} + Text("WORLD")}});
    Send(decoder, 1000, {{1, {TGW, 0x02}}});
    Send(decoder, 2000, {{1, Define(0, false, 1, 32) + Text("NEXT")}});
    Send(decoder, 3000, {{1, {TGW, 0x03}}});
    Send(decoder, 4000, {{1, {HDW, 0x01}}});
    Send(decoder, 4500, {{1, {DSW, 0x01}}});
    Send(decoder, 5000, {{1, {DLW, 0xFF}}});
    EXPECT_EQ(Dump(decoder, 1), "1000-3000 [HELLO\nWORLD]\n3000-4000 [NEXT]\n4500-5000 [NEXT]\n");
}

// Text into a visible window shows as it comes: the cue begins at its first character and
// ends where a carriage return moves the rows up, or the window is cleared.
TEST(Cea708DecoderTest, VisibleWindowPaintsAndScrolls)
{
    Cea708Decoder decoder;
    Send(decoder, 100, {{1, Define(0, true, 2, 32)}});
    Send(decoder, 1000, {{1, Text("ONE")}});
    Send(decoder, 2000, {{1, Bytes{CR} + Text("TWO")}});
    Send(decoder, 3000, {{1, Bytes{CR} + Text("THREE")}});
    Send(decoder, 4000, {{1, {CLW, 0x01}}});
    Send(decoder, 5000, {{1, Text("AFTER")}});
    decoder.Finish(6000);
    EXPECT_EQ(Dump(decoder, 1), "1000-3000 [ONE\nTWO]\n3000-4000 [TWO\nTHREE]\n5000-6000 [AFTER]\n");
}

// G0 (7F: the music note), G1 (Latin-1), G2 after EXT1; backspace, HCR, SetPenLocation;
// commands whose parameters are read past (SetPenAttributes, SetPenColor, SetWindowAttributes,
// P16, a C2 code, a C3 variable-length one).
TEST(Cea708DecoderTest, CharacterSetsAndEditing)
{
    Cea708Decoder decoder;
    const Bytes skipped = {0x90, 0x05, 0x00, 0x91, 0x2A, 0x00, 0x00, 0x97, 0x00, 0x00, 0x00, 0x00,
                           0x18, 0x4E, 0x2D, 0x10, 0x09, 0x41, 0x10, 0x90, 0x02, 0xAA, 0xBB};
    Send(decoder, 0, {{1, Define(0, false, 3, 32) + skipped}});
    Send(decoder, 0, {{1, Text("CAF") + Bytes{0xE9, 0x20, 0x7F, 0x20, 0x10, 0x39, 0x10, 0x25}}});
    Send(decoder, 0, {{1, Bytes{0x92, 0x01, 0x02} + Text("XY") + Bytes{0x08} + Text("Z")}});
    Send(decoder, 0, {{1, Bytes{0x92, 0x02, 0x00} + Text("GONE") + Bytes{0x0E} + Text("KEPT")}});
    Send(decoder, 1000, {{1, {DSW, 0x01}}});
    decoder.Finish(2000);
    EXPECT_EQ(Dump(decoder, 1), "1000-2000 [CAF\u00E9 \u266A \u2122\u2026\n  XZ\nKEPT]\n");
}

// Services apart, in one packet and in packets of their own; an extended service number; a
// packet cut short by the next one is lost; Reset empties a service's screen.
TEST(Cea708DecoderTest, ServicesAndPackets)
{
    Cea708Decoder decoder;
    Send(decoder, 0, {{1, Define(0, true, 1, 32)}, {2, Define(3, true, 1, 32)}, {10, Define(0, true, 1, 32)}});
    Send(decoder, 1000, {{1, Text("FIRST")}, {2, Text("SECOND")}, {10, Text("TENTH")}}, 1);
    // Begun and left: only its first pair arrives.
    decoder.Decode(true, 0x80 | 10, static_cast<std::uint8_t>(1 << 5 | 6), 1500);
    Send(decoder, 2000, {{1, {CLW, 0x01}}, {2, Bytes{RST}}}, 3);
    Send(decoder, 3000, {{10, {DLW, 0x01}}}, 0);
    EXPECT_EQ(Dump(decoder, 1), "1000-2000 [FIRST]\n");
    EXPECT_EQ(Dump(decoder, 2), "1000-2000 [SECOND]\n");
    EXPECT_EQ(Dump(decoder, 10), "1000-3000 [TENTH]\n");
    EXPECT_EQ(decoder.Cues().size(), 3u);
}

// Priority orders the windows shown together (0 first); the current window takes the text
// (SetCurrentWindow); a long packet (size code 0: 128 bytes).
TEST(Cea708DecoderTest, WindowsByPriorityAndCurrentWindow)
{
    Cea708Decoder decoder;
    Send(decoder, 0, {{1, Define(0, false, 1, 32, 5) + Define(1, false, 1, 32, 1) + Bytes{CW0} + Text("LOW")}});
    // 128 bytes: three blocks of NUL (nothing) and one that ends with the text.
    const Bytes nothing(31, 0x00);
    const Bytes last = Bytes(25, 0x00) + Bytes{static_cast<std::uint8_t>(CW0 + 1)} + Text("HIGH");
    Send(decoder, 0, {{1, nothing}, {1, nothing}, {1, nothing}, {1, last}});
    Send(decoder, 1000, {{1, {DSW, 0x03}}});
    Send(decoder, 2000, {{1, {HDW, 0x03}}});
    EXPECT_EQ(Dump(decoder, 1), "1000-2000 [HIGH\nLOW]\n");
}

} // namespace
} // namespace Ravik
