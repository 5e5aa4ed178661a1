#include "host/windows/engine_window.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace host::test;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

class EngineWindowTest : public testing::Test {
protected:
    void SetUp() override { clearEngineLog(); }
    // The hook answer outlives the engine, so without this reset it would reach the next test's
    // window.
    void TearDown() override { answerTopLevelMessage(0, 0); }

    // Built before SetUp and destroyed after TearDown, so whatever its destruction logs is wiped
    // by the next test's SetUp.
    host::EngineWindow window{host::applicationProject({"one", "two"})};
};

TEST_F(EngineWindowTest, StartsTheEngineRegistersEverythingThenShowsAfterTheFirstFrame)
{
    ASSERT_TRUE(window.CreateTopLevelWindow(L"mivora_desktop", {10, 10}, {640, 480}));
    // The view has to fill the client area, which is measured here because the frame takes part of
    // the 640 by 480.
    const RECT client = window.ClientRect();
    const std::vector<std::string> expected = {
        "create",
        "view " + std::to_string(client.right - client.left) + "x" + std::to_string(client.bottom - client.top),
        "registrar auto_update",
        "registrar cloud_firestore",
        "registrar network_connectivity",
        "registrar firebase_auth",
        "registrar firebase_core",
        "registrar cloud_storage",
        "registrar webrtc_media",
        "registrar livekit_room",
        "registrar screen_geometry",
        "registrar url_launcher",
        "registrar window_manager",
        "handler velqa.desktop/capture_exclusion",
        "handler velqa.desktop/overlay_input",
        "handler velqa.desktop/updates",
        "next-frame",
        "redraw",
    };
    // Comparing the whole list checks the order and also rules out extra calls.
    EXPECT_EQ(lines(engineLog()), expected);

    HWND view = window.ViewController()->view();
    EXPECT_EQ(GetParent(view), window.WindowHandle());
    // The updates channel already carries its final answer at the first call.
    auto status = callChannel("velqa.desktop/updates", "signatureKeyStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->result, engine::codec::Value("installed"));

    // Nothing has dispatched messages yet, so the posted frame is still waiting and the window
    // must be hidden.
    EXPECT_FALSE(IsWindowVisible(window.WindowHandle()));
    ASSERT_TRUE(pumpMessagesUntil([&] { return IsWindowVisible(window.WindowHandle()) != FALSE; }));
    EXPECT_NE(engineLog().find("frame\n"), std::string::npos);
}

TEST_F(EngineWindowTest, ClosingClosesTheChannelsThenDestroysTheEngine)
{
    ASSERT_TRUE(window.CreateTopLevelWindow(L"mivora_desktop", {10, 10}, {640, 480}));
    // Closing starts from overlay mode, so the teardown is checked with that mode still active.
    ASSERT_TRUE(window.SetOverlayMode(true));
    clearEngineLog();
    SendMessageW(window.WindowHandle(), WM_CLOSE, 0, 0);

    EXPECT_EQ(window.WindowHandle(), nullptr);
    EXPECT_EQ(window.ViewController(), nullptr);
    // The channels close in the reverse order of their registration, and all of them before the
    // engine that owns the messenger is destroyed.
    const std::vector<std::string> expected = {"clear velqa.desktop/updates", "clear velqa.desktop/overlay_input",
                                               "clear velqa.desktop/capture_exclusion", "destroy"};
    EXPECT_EQ(lines(engineLog()), expected);
    EXPECT_FALSE(callChannel("velqa.desktop/updates", "signatureKeyStatus"));
}

TEST_F(EngineWindowTest, EngineSeesWindowMessagesFirst)
{
    ASSERT_TRUE(window.CreateTopLevelWindow(L"mivora_desktop", {10, 10}, {640, 480}));
    answerTopLevelMessage(WM_USER + 7, 42);
    // The 42 can come only from the scripted hook, so getting it back shows that the hook's result
    // is returned to the sender.
    EXPECT_EQ(SendMessageW(window.WindowHandle(), WM_USER + 7, 0, 0), 42);

    clearEngineLog();
    // The hook does not answer this message, so it reaches the host's own handling, which must ask
    // for the fonts exactly once.
    SendMessageW(window.WindowHandle(), WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(engineLog(), "fonts\n");
}

struct Failure {
    const char* name;
    const char* standinFailure;
    // Tells whether creation got as far as an engine, which must then be destroyed again.
    bool engineMade;
};

class EngineFailureTest : public EngineWindowTest, public testing::WithParamInterface<Failure> {};

TEST_P(EngineFailureTest, NoEngineMeansNoWindowShownAndNothingRegistered)
{
    ScopedEnvironment failure("STANDIN_ENGINE_FAIL", GetParam().standinFailure);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window.CreateTopLevelWindow(L"mivora_desktop", {10, 10}, {640, 480}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create view controller.\n");
    EXPECT_EQ(window.ViewController(), nullptr);

    const std::vector<std::string> log = lines(engineLog());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "create");
    // With "engine" the log is just "create"; with "view" it is "create", the view's size, then
    // "destroy".
    EXPECT_EQ(log.back(), GetParam().engineMade ? "destroy" : "create");
    // rfind with position 0 tests only the start of the line, so a nonzero result means the line
    // does not begin with that word.
    for (const std::string& line : log)
        EXPECT_TRUE(line.rfind("registrar", 0) != 0 && line.rfind("handler", 0) != 0) << line;
    EXPECT_FALSE(IsWindowVisible(window.WindowHandle()));
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineFailureTest,
                         testing::Values(Failure{"noEngine", "engine", false}, Failure{"noView", "view", true}),
                         [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

}  // namespace
