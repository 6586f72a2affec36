// Stands in for a virus scanner: over and over it opens every file in a
// folder for reading, shared with nobody, holds them 150 ms and lets them go
// for 50 ms, until told to stop.
//
// Usage: track_scanner FOLDER READY-EVENT STOP-EVENT
// It sets READY-EVENT once it has held a file, stops when STOP-EVENT is set,
// and exits with the number of rounds in which it held one.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <string>
#include <vector>
#include <windows.h>

namespace {

constexpr DWORD HoldMilliseconds = 150;
constexpr DWORD GapMilliseconds = 50;

// Every file now in folder, held unshared; those that cannot be opened
// (another program has them) are left for the next round.
std::vector<HANDLE> HoldAll(const std::wstring& folder)
{
    std::vector<HANDLE> held;
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return held;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        const std::wstring path = folder + L'\\' + found.cFileName;
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            held.push_back(file);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return held;
}

void ReleaseAll(std::vector<HANDLE>& held)
{
    for (const HANDLE file : held)
        CloseHandle(file);
    held.clear();
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return -1;
    const std::wstring folder = argv[1];
    const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    const HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (ready == nullptr || stop == nullptr)
        return -1;
    int heldRounds = 0;
    for (;;) {
        std::vector<HANDLE> held = HoldAll(folder);
        if (!held.empty()) {
            ++heldRounds;
            SetEvent(ready);
        }
        const bool stopped = WaitForSingleObject(stop, HoldMilliseconds) == WAIT_OBJECT_0;
        ReleaseAll(held);
        if (stopped || WaitForSingleObject(stop, GapMilliseconds) == WAIT_OBJECT_0)
            break;
    }
    CloseHandle(ready);
    CloseHandle(stop);
    return heldRounds;
}
