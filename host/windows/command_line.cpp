/*
 * Fetches the process's command line, lets the system split it and converts each argument after
 * the program name to UTF-8. Failures show up as empty results rather than errors.
 */
#include "host/windows/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace host {

namespace {

constexpr std::size_t maximumArgumentUnits = 32767;

std::string convertToUtf8(const wchar_t* text, int length)
{
    // The first call only measures. As the length is passed explicitly, the size counts no
    // terminator, and empty text gives 0 and returns early.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr, nullptr) == 0)
        return {};
    return utf8;
}

}  // namespace

std::string WideToUtf8(const wchar_t* text)
{
    if (!text)
        return {};
    std::size_t length = wcsnlen(text, maximumArgumentUnits);
    // A cut through a surrogate pair drops the pair's first half; otherwise the lone half
    // would make the whole argument invalid and empty.
    if (length == maximumArgumentUnits && IS_HIGH_SURROGATE(text[length - 1]) && IS_LOW_SURROGATE(text[length]))
        --length;
    return convertToUtf8(text, static_cast<int>(length));
}

std::vector<std::string> CommandLineArguments()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> converted;
    // An argument that cannot be converted stays in the list as an empty string, so later ones
    // keep their positions.
    for (int index = 1; index < count; ++index)
        converted.push_back(WideToUtf8(arguments[index]));
    // The system returns the array and its strings as one block, so this single call frees both,
    // after the last conversion.
    LocalFree(arguments);
    return converted;
}

}  // namespace host
