// Whole runs of mivora_desktop.exe beside the stand-in engine: exit codes, what reaches the
// module, and where WinSparkle is looked for.

#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace host::test;

struct ProgramRun {
    DWORD exitCode = 0;
    std::string standardError;
    std::string report;  // what the stand-in engine saw; empty when it never drew a frame
};

std::wstring scratchFolder(const wchar_t* name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"mivora-host-" + name + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"data").c_str(), nullptr);
    return folder;
}

// A program folder: the executable, and what else the case wants beside it.
std::wstring programFolder(const wchar_t* name, const wchar_t* module, bool winSparkle)
{
    const std::wstring folder = scratchFolder(name);
    const std::wstring source = testFolder();
    CopyFileW((source + L"mivora_desktop.exe").c_str(), (folder + L"mivora_desktop.exe").c_str(), FALSE);
    DeleteFileW((folder + L"data\\app.so").c_str());
    if (module)
        CopyFileW((source + module).c_str(), (folder + L"data\\app.so").c_str(), FALSE);
    DeleteFileW((folder + L"WinSparkle.dll").c_str());
    if (winSparkle)
        CopyFileW((source + L"WinSparkle.dll").c_str(), (folder + L"WinSparkle.dll").c_str(), FALSE);
    return folder;
}

std::wstring quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

ProgramRun runProgram(const std::wstring& folder, const std::wstring& arguments, const wchar_t* workingFolder = nullptr)
{
    const std::wstring reportPath = folder + L"report.txt";
    const std::wstring errorPath = folder + L"stderr.txt";
    DeleteFileW(reportPath.c_str());
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE errorFile = CreateFileW(errorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);

    char reportVariable[MAX_PATH * 3];
    WideCharToMultiByte(CP_UTF8, 0, reportPath.c_str(), -1, reportVariable, sizeof(reportVariable), nullptr, nullptr);
    ScopedEnvironment report("STANDIN_ENGINE_REPORT", reportVariable);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = errorFile;
    startup.hStdError = errorFile;
    std::wstring commandLine = quoted(folder + L"mivora_desktop.exe") + arguments;
    PROCESS_INFORMATION process{};
    ProgramRun run;
    // Detached, as when started from Explorer: no console to attach, so the standard error
    // handle given here is the one the program writes to.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, workingFolder,
                        &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start the program, error " << GetLastError();
        CloseHandle(errorFile);
        return run;
    }
    CloseHandle(errorFile);
    // Generous: only a program that never ends runs into this.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.standardError = readFile(errorPath);
    run.report = readFile(reportPath);
    return run;
}

TEST(Program, RunsTheModuleAndEndsWithZeroWhenTheWindowCloses)
{
    const std::wstring folder = programFolder(L"normal", L"data\\app.so", true);
    // The quotes go, the spaces inside them stay, and Georgian text and a surrogate pair arrive
    // as UTF-8. (Over-long arguments cannot be tested here: the system refuses command lines
    // beyond 32,767 units, so only the conversion's own cut can be reached.)
    const ProgramRun run = runProgram(folder, L" a \"b c\" \x10D0\x10D1 \xD83D\xDE00");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.report, "argument a\nargument b c\nargument \xE1\x83\x90\xE1\x83\x91\nargument \xF0\x9F\x98\x80\n"
                          "signatureKeyStatus installed\n");
}

TEST(Program, WithoutArgumentsTheModuleGetsNone)
{
    const std::wstring folder = programFolder(L"bare", L"data\\app.so", true);
    const ProgramRun run = runProgram(folder, L"");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.report, "signatureKeyStatus installed\n");
}

TEST(Program, WinSparkleIsNotTakenFromTheWorkingFolder)
{
    const std::wstring folder = programFolder(L"planted", L"data\\app.so", false);
    const std::wstring planted = scratchFolder(L"planted-cwd");
    CopyFileW((testFolder() + L"WinSparkle.dll").c_str(), (planted + L"WinSparkle.dll").c_str(), FALSE);
    const ProgramRun run = runProgram(folder, L"", planted.c_str());
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.report, "signatureKeyStatus unavailable\n");
}

struct Failure {
    const char* name;
    const wchar_t* module;      // copied as data\app.so; none: missing
    const char* engineFailure;  // for the stand-in engine
};

class ProgramFailureTest : public testing::TestWithParam<Failure> {};

TEST_P(ProgramFailureTest, EndsWithOneAndNeverShowsTheWindow)
{
    std::wstring name(GetParam().name, GetParam().name + std::strlen(GetParam().name));
    const std::wstring folder = programFolder(name.c_str(), GetParam().module, true);
    if (std::string(GetParam().name) == "brokenModule") {
        HANDLE file = CreateFileW((folder + L"data\\app.so").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, "MZ not a library", 16, &written, nullptr);
        CloseHandle(file);
    }
    ScopedEnvironment failure("STANDIN_ENGINE_FAIL", GetParam().engineFailure);
    const ProgramRun run = runProgram(folder, L"");
    EXPECT_EQ(run.exitCode, 1u);
    // Written in text mode, so with CR LF line ends.
    EXPECT_NE(run.standardError.find("Failed to create view controller.\r\n"), std::string::npos)
        << run.standardError;
    EXPECT_EQ(run.report, "");
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ProgramFailureTest,
    testing::Values(Failure{"missingModule", nullptr, ""}, Failure{"brokenModule", nullptr, ""},
                    Failure{"moduleWithoutEntryPoints", L"WinSparkle.dll", ""},
                    Failure{"noEngine", L"data\\app.so", "engine"}, Failure{"noView", L"data\\app.so", "view"}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

}  // namespace
