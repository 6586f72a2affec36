#pragma once

#include "FileAccess.h"
#include "SaveSteps.h"
#include "posix/Io.h"

#include <QString>
#include <string>
#include <sys/stat.h>

// Where a save writes: the folder and name the path leads to, and the file
// there, held open.
namespace platform::posix {

struct Target
{
    QString Path;
    std::string NativePath;
    // The route this save keeps, and the folder and name it leads to.
    FileRoute Route;
    Descriptor Dir;
    std::string Name;
    // The file at the name, open for writing, and its state as opened; none
    // for Create.
    Descriptor File;
    struct stat Status = {};
    // How the new contents go there, as far as the file tells.
    SaveWay Way = SaveWay::Create;
    // The file at the name is another than the one expected there: never
    // written over, whatever else its names lead to.
    bool OtherFile = false;

    [[noreturn]] void Refuse() const { throw FileCreateError(Path); }
};

// The target path leads to now, which must be where it led when chosen
// (`route`); PlaceChangedError when not, FileCreateError when it is no
// place to write.
Target FindTarget(const QString& path, const ExpectedFile* expected, const FileRoute* route);

// The path must still lead where it led when the save started.
void CheckRoute(const Target& target);

// Compares a file with what the caller expects there; true when it may be
// overwritten.
bool AsExpected(int fd, const struct stat& status, const ExpectedFile* expected);

// Which file it is, its state unknown: no stamp taken equals it.
FileStamp IdentityOf(const struct stat& status);

} // namespace platform::posix
