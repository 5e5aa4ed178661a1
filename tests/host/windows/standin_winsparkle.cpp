// A stand-in for WinSparkle's key call, for the Windows host's tests. It accepts the key
// unless STANDIN_WINSPARKLE_ACCEPT is "0", and keeps the text it was given.

#include <windows.h>

#include <string>

namespace {

std::string receivedKey;

}  // namespace

extern "C" {

__declspec(dllexport) int __cdecl win_sparkle_set_dsa_pub_pem(const char* pem)
{
    receivedKey = pem;
    char accept[8];
    const DWORD length = GetEnvironmentVariableA("STANDIN_WINSPARKLE_ACCEPT", accept, sizeof(accept));
    return length == 1 && accept[0] == '0' ? 0 : 1;
}

__declspec(dllexport) const char* standin_winsparkle_received_key()
{
    return receivedKey.c_str();
}

}  // extern "C"
