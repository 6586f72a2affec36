#pragma once

#include "FileAccess.h"
#include "SaveSteps.h"
#include "posix/NewFile.h"
#include "posix/Target.h"

// The new file put at the target's name, once it is whole and synced.
namespace platform::posix {

// Names the new file where the name is free (Create), or puts it in the old
// one's place after one more look at what is there: by swapping the two
// where the file system can, looking at what came out, else by a rename.
// The folder is synced after. False when it could not be put in place;
// FileChangedError when another program's version is there.
bool Install(const Target& target, const ExpectedFile* expected, SaveWay way, NewFile& fresh);

} // namespace platform::posix
