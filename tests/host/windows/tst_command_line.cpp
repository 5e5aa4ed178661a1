/*
 * Checks the host's conversion of wide text to UTF-8 with one table of inputs and expected bytes.
 * The rows cover plain text, surrogate pairs, broken surrogates, which give an empty result, and
 * the cut at 32,767 wide units. A null pointer has a test of its own, because the std::wstring in
 * a table row cannot express it.
 */
#include "host/windows/command_line.h"

#include <gtest/gtest.h>

namespace {

struct Conversion {
    // Becomes the suffix of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    std::wstring wide;
    std::string utf8;
};

// Builds the long inputs; `tail` places special units at an exact offset, such as a lone half at
// unit 32,767 after 32,766 letters.
std::wstring repeated(const std::wstring& unit, std::size_t count, const std::wstring& tail = L"")
{
    std::wstring text;
    for (std::size_t index = 0; index < count; ++index)
        text += unit;
    return text + tail;
}

const std::wstring smile = L"\xD83D\xDE00";  // U+1F600, one surrogate pair
const std::string smileUtf8 = "\xF0\x9F\x98\x80";

class WideToUtf8Test : public testing::TestWithParam<Conversion> {};

TEST_P(WideToUtf8Test, Converts)
{
    const Conversion& conversion = GetParam();
    EXPECT_EQ(host::WideToUtf8(conversion.wide.c_str()), conversion.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WideToUtf8Test,
    testing::Values(
        Conversion{"empty", L"", ""}, Conversion{"ascii", L"a b", "a b"},
        Conversion{"georgian", L"\x10D2\x10D0\x10DB\x10D0\x10E0\x10EF\x10DD\x10D1\x10D0",
                   "\xE1\x83\x92\xE1\x83\x90\xE1\x83\x9B\xE1\x83\x90\xE1\x83\xA0\xE1\x83\xAF\xE1\x83\x9D\xE1\x83\x91"
                   "\xE1\x83\x90"},
        Conversion{"surrogatePair", L"x" + smile, "x" + smileUtf8},
        Conversion{"loneHighSurrogate", L"a\xD83D" L"b", ""}, Conversion{"loneLowSurrogate", L"a\xDE00", ""},
        Conversion{"swappedPair", L"\xDE00\xD83D", ""},
        Conversion{"cutAt32767", repeated(L"a", 40000), std::string(32767, 'a')},
        Conversion{"exactly32767", repeated(L"b", 32767), std::string(32767, 'b')},
        // 16,384 pairs: the cut at 32,767 units falls inside the last pair, which is dropped.
        Conversion{"cutThroughPair", repeated(smile, 16384), [] {
                       // The 16,383 whole pairs fill 32,766 units, leaving room for only half of
                       // the next pair.
                       std::string text;
                       for (int index = 0; index < 16383; ++index)
                           text += smileUtf8;
                       return text;
                   }()},
        // A lone half just before the cut is still invalid input.
        Conversion{"loneHalfBeforeCut", repeated(L"a", 32766, L"\xD83D" L"zz"), ""}),
    [](const testing::TestParamInfo<Conversion>& info) { return std::string(info.param.name); });

TEST(WideToUtf8, NoTextGivesEmptyText)
{
    EXPECT_EQ(host::WideToUtf8(nullptr), "");
}

}  // namespace
