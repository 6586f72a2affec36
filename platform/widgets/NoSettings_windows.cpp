#include "NoSettings.h"

#include <windows.h>

namespace platform {

struct TNoSettings::State
{};

void KeepNoSettings()
{
    // Qt's dialogs use the registry alone; TNoSettings keeps them from it.
}

TNoSettings::TNoSettings()
{
    // Meanwhile this process's HKEY_CURRENT_USER stands for HKLM\HARDWARE: a
    // volatile key without a Software branch, so a read finds nothing, and a
    // write fails because the registry makes no lasting key under a volatile
    // one (and the user may not write there anyway).
    HKEY hardware = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE", 0, KEY_READ, &hardware) != ERROR_SUCCESS)
        return;
    RegOverridePredefKey(HKEY_CURRENT_USER, hardware);
    RegCloseKey(hardware);
}

TNoSettings::~TNoSettings()
{
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
}

} // namespace platform
