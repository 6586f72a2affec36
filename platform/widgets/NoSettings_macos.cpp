#include "NoSettings.h"

#include <CoreFoundation/CoreFoundation.h>
#include <vector>

namespace platform {

// Qt's dialogs keep their settings in the preferences domain com.qtproject of
// the current user. A running process cannot point its preferences elsewhere,
// so here the same moments are undone instead: when the scope ends, what the
// domain held before is put back and what the dialogs added is removed.
namespace {

const CFStringRef Domain = CFSTR("com.qtproject");

CFDictionaryRef CopyDomain()
{
    return CFPreferencesCopyMultiple(nullptr, Domain, kCFPreferencesCurrentUser,
                                     kCFPreferencesAnyHost);
}

} // namespace

struct TNoSettings::State
{
    CFDictionaryRef Before = nullptr;
};

void KeepNoSettings()
{
    // The preferences are no files under a path; TNoSettings covers them.
}

TNoSettings::TNoSettings() : state_(std::make_unique<State>())
{
    state_->Before = CopyDomain();
}

TNoSettings::~TNoSettings()
{
    CFDictionaryRef after = CopyDomain();
    CFMutableArrayRef added = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    if (after) {
        const CFIndex count = CFDictionaryGetCount(after);
        std::vector<const void*> keys(static_cast<std::size_t>(count));
        CFDictionaryGetKeysAndValues(after, keys.data(), nullptr);
        for (CFIndex i = 0; i < count; ++i) {
            if (!state_->Before || !CFDictionaryContainsKey(state_->Before, keys[i]))
                CFArrayAppendValue(added, keys[i]);
        }
        CFRelease(after);
    }
    CFPreferencesSetMultiple(state_->Before, added, Domain, kCFPreferencesCurrentUser,
                             kCFPreferencesAnyHost);
    CFPreferencesSynchronize(Domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    CFRelease(added);
    if (state_->Before)
        CFRelease(state_->Before);
}

} // namespace platform
