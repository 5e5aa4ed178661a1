#include "host/windows/channel_arguments.h"
#include "host/windows/engine_window.h"
#include "host/windows/update_signature_key.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace host::test;
using engine::codec::Envelope;
using engine::codec::List;
using engine::codec::Map;
using engine::codec::Value;

constexpr char captureExclusion[] = "velqa.desktop/capture_exclusion";
constexpr char overlayInput[] = "velqa.desktop/overlay_input";
constexpr char updates[] = "velqa.desktop/updates";

// Keeps the entries in the order given, and an empty list gives an empty map rather than an empty
// value.
Value map(std::initializer_list<std::pair<const char*, Value>> entries)
{
    Map result;
    for (const auto& [key, value] : entries)
        result.push_back({Value(key), value});
    return Value(std::move(result));
}

// Takes Values rather than numbers, so a case can mix integers, doubles, NaN and infinities in one
// rectangle.
Value rect(Value x, Value y, Value width, Value height)
{
    return map({{"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

// Each channel call must succeed with a value; the host never answers with an error.
Value answerOf(const std::optional<Envelope>& envelope)
{
    if (!envelope || envelope->kind != Envelope::Kind::success) {
        ADD_FAILURE() << "expected a success answer";
        return {};
    }
    return envelope->result;
}

// False for nullopt, so a channel without a handler fails the test instead of passing as not
// implemented.
bool notImplemented(const std::optional<Envelope>& envelope)
{
    return envelope && envelope->kind == Envelope::Kind::notImplemented;
}

class ChannelTest : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a window.
    void SetUp() override { ASSERT_TRUE(window.CreateTopLevelWindow(L"mivora_desktop", {10, 10}, {640, 480})); }

    LONG_PTR exStyle() const { return GetWindowLongPtrW(window.WindowHandle(), GWL_EXSTYLE); }
    LONG_PTR style() const { return GetWindowLongPtrW(window.WindowHandle(), GWL_STYLE); }

    // Declared before the window and therefore destroyed after it, so the replaced calls stay in
    // place until the window is gone.
    ScopedSystemCalls calls;
    host::EngineWindow window{host::applicationProject({})};
};

// Display affinity: scripted, since Wine refuses every affinity.
struct AffinityScript {
    const char* name;
    Value arguments;
    std::vector<BOOL> results;      // one per call, in order
    DWORD error;                    // GetLastError after a refusal
    // The affinities the host must request, in order; a missing fallback or an extra attempt fails
    // the case.
    std::vector<DWORD> expectedCalls;
    const char* answer;
};

// These are globals because scriptedAffinity is a plain function with no object to hold them. Each
// test that installs it clears `affinityCalls` first.
std::vector<BOOL> scriptedResults;
DWORD scriptedError = 0;
std::vector<DWORD> affinityCalls;
BOOL WINAPI scriptedAffinity(HWND, DWORD affinity)
{
    affinityCalls.push_back(affinity);
    // The call is already counted, so the first one reads index 0. Calls beyond the script
    // succeed: with {FALSE, TRUE}, the third call returns TRUE.
    const BOOL result = affinityCalls.size() <= scriptedResults.size() ? scriptedResults[affinityCalls.size() - 1] : TRUE;
    if (!result)
        SetLastError(scriptedError);
    return result;
}

class CaptureExclusionTest : public ChannelTest, public testing::WithParamInterface<AffinityScript> {};

TEST_P(CaptureExclusionTest, AnswersWhatTheSystemDid)
{
    const AffinityScript& script = GetParam();
    // Installed after SetUp has created the window, so only requests caused by the channel call
    // are recorded.
    calls->setWindowDisplayAffinity = scriptedAffinity;
    scriptedResults = script.results;
    scriptedError = script.error;
    affinityCalls.clear();

    EXPECT_EQ(answerOf(callChannel(captureExclusion, "setExcluded", script.arguments)), Value(script.answer));
    EXPECT_EQ(affinityCalls, script.expectedCalls);
}

// Excluding tries the stronger affinity first and falls back to WDA_MONITOR. If both are refused,
// the error code decides: 87 gives "unsupported" and 5 gives "failed". Including has no fallback,
// so a refusal is "failed" even with 87. A flag that is not a boolean, such as "yes" or 1, counts
// as false and requests WDA_NONE.
INSTANTIATE_TEST_SUITE_P(
    Affinity, CaptureExclusionTest,
    testing::Values(
        AffinityScript{"excluded", map({{"excluded", true}}), {TRUE}, 0, {WDA_EXCLUDEFROMCAPTURE}, "applied"},
        AffinityScript{"monitorOnly", map({{"excluded", true}}), {FALSE, TRUE}, 87, {WDA_EXCLUDEFROMCAPTURE, WDA_MONITOR}, "bestEffort"},
        AffinityScript{"unsupported", map({{"excluded", true}}), {FALSE, FALSE}, 87, {WDA_EXCLUDEFROMCAPTURE, WDA_MONITOR}, "unsupported"},
        AffinityScript{"refused", map({{"excluded", true}}), {FALSE, FALSE}, 5, {WDA_EXCLUDEFROMCAPTURE, WDA_MONITOR}, "failed"},
        AffinityScript{"included", map({{"excluded", false}}), {TRUE}, 0, {WDA_NONE}, "applied"},
        AffinityScript{"includeRefused", map({{"excluded", false}}), {FALSE}, 87, {WDA_NONE}, "failed"},
        AffinityScript{"noArgument", Value(), {TRUE}, 0, {WDA_NONE}, "applied"},
        AffinityScript{"textFlag", map({{"excluded", "yes"}}), {TRUE}, 0, {WDA_NONE}, "applied"},
        AffinityScript{"integerFlag", map({{"excluded", 1}}), {TRUE}, 0, {WDA_NONE}, "applied"}),
    [](const testing::TestParamInfo<AffinityScript>& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, WithoutAWindowEverythingFails)
{
    calls->setWindowDisplayAffinity = scriptedAffinity;
    affinityCalls.clear();
    // Sent rather than posted, so the window is already gone when the next line runs.
    SendMessageW(window.WindowHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.ApplyCaptureExclusion(true), "failed");
    EXPECT_FALSE(window.SetOverlayMode(true));
    EXPECT_FALSE(window.SetOverlayMode(false));
    // Has no result to check; it only has to return without a window.
    window.RefreshClickThrough();
    EXPECT_TRUE(affinityCalls.empty());
}

TEST_F(ChannelTest, OverlayModeEntersOnceAndRestoresTheWindow)
{
    calls->setWindowDisplayAffinity = scriptedAffinity;
    affinityCalls.clear();
    scriptedResults = {TRUE};
    // Taken before entering, as the reference for what leaving has to restore.
    const LONG_PTR ownExStyle = exStyle();
    const LONG_PTR ownStyle = style();

    EXPECT_EQ(answerOf(callChannel(overlayInput, "setOverlayWindow", map({{"enabled", true}}))), Value(true));
    EXPECT_EQ(exStyle() & (WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TOPMOST), WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TOPMOST);
    EXPECT_EQ(style() & (WS_CAPTION | WS_THICKFRAME), 0);
    EXPECT_NE(style() & WS_POPUP, 0);
    BYTE alpha = 0;
    DWORD flags = 0;
    // This succeeds only if the layered attributes were set earlier. A layered window without them
    // is not drawn, so the style bit alone would not be enough.
    EXPECT_TRUE(GetLayeredWindowAttributes(window.WindowHandle(), nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 255);
    // The overlay is kept out of captures until the module lets the drawing be captured.
    EXPECT_EQ(affinityCalls, std::vector<DWORD>{WDA_EXCLUDEFROMCAPTURE});

    // A second enter changes nothing, so the window's own styles are not overwritten.
    const LONG_PTR overlayExStyle = exStyle();
    EXPECT_EQ(answerOf(callChannel(overlayInput, "setOverlayWindow", map({{"enabled", true}}))), Value(true));
    EXPECT_EQ(exStyle(), overlayExStyle);
    EXPECT_EQ(affinityCalls.size(), 1u);

    // Gives leaving something to undo: the click-through style and a stored rectangle must both be
    // gone afterwards.
    callChannel(overlayInput, "setClickThrough", map({{"enabled", true}}));
    callChannel(overlayInput, "setInteractiveRects", map({{"rects", List{rect(0, 0, 5, 5)}}}));
    EXPECT_EQ(answerOf(callChannel(overlayInput, "setOverlayWindow", map({{"enabled", false}}))), Value(true));
    // The topmost bit is masked out here and checked by itself on the next line. Click-through is
    // not masked, so a leftover WS_EX_TRANSPARENT fails the comparison.
    EXPECT_EQ(exStyle() & ~LONG_PTR(WS_EX_TOPMOST), ownExStyle & ~LONG_PTR(WS_EX_TOPMOST));
    EXPECT_EQ(exStyle() & WS_EX_TOPMOST, 0);
    // Visibility is ignored, because only the window's other styles have to come back.
    EXPECT_EQ(style() & ~LONG_PTR(WS_VISIBLE), ownStyle & ~LONG_PTR(WS_VISIBLE));
    EXPECT_TRUE(window.InteractiveRects().empty());
    // Leaving does not touch the display affinity.
    EXPECT_EQ(affinityCalls.size(), 1u);

    // Leaving a second time must succeed and leave the restored styles alone.
    EXPECT_EQ(answerOf(callChannel(overlayInput, "setOverlayWindow", map({{"enabled", false}}))), Value(true));
    EXPECT_EQ(exStyle() & ~LONG_PTR(WS_EX_TOPMOST), ownExStyle & ~LONG_PTR(WS_EX_TOPMOST));
}

TEST_F(ChannelTest, ClickThroughFollowsTheCursorAtTheNextTick)
{
    // The window must be on screen before the hit test below can say anything about it.
    ASSERT_TRUE(pumpMessagesUntil([&] { return IsWindowVisible(window.WindowHandle()) != FALSE; }));
    RECT bounds{};
    GetWindowRect(window.WindowHandle(), &bounds);
    // Both points lie within the 640 by 480 window, but only this one is in the interactive
    // rectangle. With the window's left edge at 10, this point is at x = 30, the rectangle spans
    // 20 to 40 and the outside point is at 210.
    const POINT inside{bounds.left + 20, bounds.top + 20};
    const POINT outside{bounds.left + 200, bounds.top + 200};
    auto transparent = [&] { return (exStyle() & WS_EX_TRANSPARENT) != 0; };

    ASSERT_TRUE(SetCursorPos(outside.x, outside.y));
    EXPECT_EQ(answerOf(callChannel(overlayInput, "setOverlayWindow", map({{"enabled", true}}))), Value(true));
    callChannel(overlayInput, "setInteractiveRects",
                map({{"rects", List{rect(double(inside.x - 10), double(inside.y - 10), 20.0, 20.0)}}}));
    callChannel(overlayInput, "setClickThrough", map({{"enabled", true}}));
    // Turning click-through on takes effect at once, without waiting for a tick.
    EXPECT_TRUE(transparent());
    // The style bit must also work in practice: the system's hit test has to skip the window at
    // this point.
    EXPECT_EQ(WindowFromPoint(outside) == window.WindowHandle(), false);

    ASSERT_TRUE(SetCursorPos(inside.x, inside.y));
    EXPECT_TRUE(transparent());  // until the timer ticks
    EXPECT_TRUE(pumpMessagesUntil([&] { return !transparent(); }));

    ASSERT_TRUE(SetCursorPos(outside.x, outside.y));
    EXPECT_TRUE(pumpMessagesUntil(transparent));

    // Turning it off must also act at once, although the cursor is still outside the rectangle.
    callChannel(overlayInput, "setClickThrough", map({{"enabled", false}}));
    EXPECT_FALSE(transparent());
}

TEST_F(ChannelTest, ClickThroughOutsideOverlayModeChangesTheStyleOnce)
{
    callChannel(overlayInput, "setClickThrough", map({{"enabled", true}}));
    EXPECT_NE(exStyle() & WS_EX_TRANSPARENT, 0);
    // The text "true" is not a boolean, so it counts as false and switches click-through off.
    callChannel(overlayInput, "setClickThrough", map({{"enabled", "true"}}));
    EXPECT_EQ(exStyle() & WS_EX_TRANSPARENT, 0);
}

struct RectsCase {
    const char* name;
    Value arguments;
    std::vector<RECT> expected;
};

class InteractiveRectsTest : public ChannelTest, public testing::WithParamInterface<RectsCase> {};

TEST_P(InteractiveRectsTest, ReadsWhatItCanAndAnswersTrue)
{
    // Stores one rectangle first, so the cases that expect an empty list prove that it was cleared
    // and not merely never filled.
    callChannel(overlayInput, "setInteractiveRects", map({{"rects", List{rect(1, 2, 3, 4)}}}));
    EXPECT_EQ(answerOf(callChannel(overlayInput, "setInteractiveRects", GetParam().arguments)), Value(true));
    const std::vector<RECT>& stored = window.InteractiveRects();
    // Fatal on a mismatch, because the loop below indexes both lists by the same position.
    ASSERT_EQ(stored.size(), GetParam().expected.size());
    for (std::size_t index = 0; index < stored.size(); ++index)
        EXPECT_TRUE(EqualRect(&stored[index], &GetParam().expected[index]))
            << "rectangle " << index << ": " << stored[index].left << "," << stored[index].top << ","
            << stored[index].right << "," << stored[index].bottom;
}

constexpr double infinity = std::numeric_limits<double>::infinity();
// LONG has 32 bits on Windows, so a value such as 3e9 lies above this limit of 2,147,483,647.
constexpr LONG most = std::numeric_limits<LONG>::max();
constexpr LONG least = std::numeric_limits<LONG>::min();

// Edges are added as doubles and only then truncated: 10.9 + 100.2 = 111.1 gives 111, while
// truncating first would give 110. In the same row, -0.5 becomes 0 and -0.5 + 50 = 49.5 becomes
// 49. Sums beyond the range of LONG stop at its limits, so 3e9 + 3e9 gives `most`. A 64-bit
// integer counts as a wrong type and reads as 0, whereas clamping would have given `most`. A map
// without usable numbers still yields a zero rectangle; entries that are not maps are dropped.
INSTANTIATE_TEST_SUITE_P(
    Arguments, InteractiveRectsTest,
    testing::Values(
        RectsCase{"truncatesTowardZero", map({{"rects", List{rect(10.9, -0.5, 100.2, 50)}}}), {{10, 0, 111, 49}}},
        RectsCase{"skipsNonMaps", map({{"rects", List{Value(5), rect(1, 1, 2, 2)}}}), {{1, 1, 3, 3}}},
        RectsCase{"emptyMapClears", map({}), {}},
        RectsCase{"notAMapClears", Value(List{rect(1, 1, 2, 2)}), {}},
        RectsCase{"rectsNotAListClears", map({{"rects", "many"}}), {}},
        RectsCase{"missingAndWrongTypedNumbersAreZero",
                  map({{"rects", List{map({{"x", "7"}, {"y", std::int64_t(1) << 40}, {"width", true}})}}}), {{0, 0, 0, 0}}},
        RectsCase{"notANumberIsZero", map({{"rects", List{rect(std::nan(""), 5, std::nan(""), 5)}}}), {{0, 5, 0, 10}}},
        // -inf + inf is no number, so that right edge reads as 0.
        RectsCase{"infinitiesAreClamped", map({{"rects", List{rect(-infinity, 0, infinity, infinity)}}}),
                  {{least, 0, 0, most}}},
        RectsCase{"hugeValuesAreClamped", map({{"rects", List{rect(3e9, -3e9, 3e9, 1)}}}), {{most, least, most, least}}},
        RectsCase{"nestedGarbageIsSkipped",
                  map({{"rects", List{Value(List{Value(List{rect(1, 1, 1, 1)})}), Value(map({{"x", map({})}}))}}}),
                  {{0, 0, 0, 0}}}),
    [](const testing::TestParamInfo<RectsCase>& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, AHundredThousandRectanglesKeepTheFirstUpToTheCap)
{
    List many;
    // Each rectangle's left edge is its index, so the last stored edge shows which ones were kept.
    for (int index = 0; index < 100000; ++index)
        many.push_back(rect(index, 0, 1, 1));
    EXPECT_EQ(answerOf(callChannel(overlayInput, "setInteractiveRects", map({{"rects", many}}))), Value(true));
    ASSERT_EQ(window.InteractiveRects().size(), host::maxInteractiveRects);
    // Equals the cap minus one only if the first rectangles were kept in order and the rest
    // dropped.
    EXPECT_EQ(window.InteractiveRects().back().left, LONG(host::maxInteractiveRects) - 1);
}

struct UnknownCall {
    const char* name;
    const char* channel;
    const char* method;
};

class UnknownMethodTest : public ChannelTest, public testing::WithParamInterface<UnknownCall> {};

// The arguments are well formed, so only the method name can cause the refusal.
TEST_P(UnknownMethodTest, IsAnsweredAsNotImplemented)
{
    EXPECT_TRUE(notImplemented(callChannel(GetParam().channel, GetParam().method, map({{"enabled", true}}))));
}

// Most names are close to real ones, so matching by prefix or ignoring case would fail here. The
// last row uses a method that exists, but on another channel.
INSTANTIATE_TEST_SUITE_P(
    Methods, UnknownMethodTest,
    testing::Values(UnknownCall{"floatAboveFullScreen", overlayInput, "setFloatAboveFullScreen"},
                    UnknownCall{"prefix", overlayInput, "setOverlay"},
                    UnknownCall{"longer", captureExclusion, "setExcludedNow"},
                    UnknownCall{"caseDiffers", updates, "SignatureKeyStatus"},
                    UnknownCall{"otherChannelsMethod", updates, "setExcluded"}),
    [](const testing::TestParamInfo<UnknownCall>& info) { return std::string(info.param.name); });

// Each message goes to each of the three channels, one after another on the same window, so a bad
// message must not stop the host from answering the next one.
TEST_F(ChannelTest, MalformedMessagesAreAnsweredAsNotImplemented)
{
    for (const engine::codec::Bytes& message :
         {engine::codec::Bytes{}, engine::codec::Bytes{0xFF, 0xFF, 0xFF}, engine::codec::Bytes{7, 200, 'a'},
          engine::codec::Bytes(100000, 12)})
        for (const char* channel : {captureExclusion, overlayInput, updates})
            EXPECT_TRUE(notImplemented(sendRawMessage(channel, message))) << channel;
}

TEST(UpdateSignatureKey, HandsTheKeyResourceToWinSparkle)
{
    ScopedSystemCalls calls;
    EXPECT_EQ(host::InstallUpdateSignatureKey(), "installed");
    // This only looks up a module that is already loaded, so it also shows that the installation
    // left the library in memory.
    HMODULE winSparkle = GetModuleHandleW(L"WinSparkle.dll");
    ASSERT_NE(winSparkle, nullptr);
    auto received = reinterpret_cast<const char* (*)()>(GetProcAddress(winSparkle, "standin_winsparkle_received_key"));
    // The key must arrive byte for byte, including its line ends, as the file beside the test
    // program has it.
    EXPECT_EQ(std::string(received()), readFile(testFolder() + L"update-key.pem"));

    {
        // The inner block ends the refusal here, so the later results do not depend on it.
        ScopedEnvironment refusing("STANDIN_WINSPARKLE_ACCEPT", "0");
        EXPECT_EQ(host::InstallUpdateSignatureKey(), "rejected");
    }
    // A module without the key resource.
    EXPECT_EQ(host::InstallUpdateSignatureKey(winSparkle), "missingKey");

    calls->loadUpdateFramework = [] { return HMODULE(nullptr); };
    EXPECT_EQ(host::InstallUpdateSignatureKey(), "unavailable");
    // A library of that name without the key call.
    calls->loadUpdateFramework = [] { return GetModuleHandleW(L"kernel32.dll"); };
    // kernel32.dll is loaded in every Windows process, so the lookup succeeds and only the missing
    // function can lead to "unavailable".
    EXPECT_EQ(host::InstallUpdateSignatureKey(), "unavailable");
}

}  // namespace
