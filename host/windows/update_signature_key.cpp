#include "host/windows/update_signature_key.h"

#include "host/windows/system_calls.h"

namespace host {

std::string InstallUpdateSignatureKey(HMODULE keyHolder)
{
    HMODULE winSparkle = systemCalls().loadUpdateFramework();
    if (!winSparkle)
        return "unavailable";
    using SetKeyFunction = int(__cdecl*)(const char* pem);
    auto setKey = reinterpret_cast<SetKeyFunction>(GetProcAddress(winSparkle, "win_sparkle_set_dsa_pub_pem"));
    if (!setKey)
        return "unavailable";

    // Resource names are not case-sensitive, so this one look-up also finds "DSAPub".
    HRSRC resource = FindResourceW(keyHolder, L"DSAPUB", L"DSAPEM");
    HGLOBAL loaded = resource ? LoadResource(keyHolder, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = resource ? SizeofResource(keyHolder, resource) : 0;
    if (!data || size == 0)
        return "missingKey";

    const std::string pem(static_cast<const char*>(data), size);
    return setKey(pem.c_str()) == 1 ? "installed" : "rejected";
}

}  // namespace host
