#pragma once

#include <string>
#include <vector>

namespace host {

// UTF-16 to UTF-8. At most 32,767 units are converted (a longer text is cut there); text with
// an unpaired surrogate becomes empty rather than carrying a replacement character.
std::string WideToUtf8(const wchar_t* text);

// The process's arguments without the program name, split as the system splits them.
std::vector<std::string> CommandLineArguments();

}  // namespace host
