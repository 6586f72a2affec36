/*
 * Makes a file beside the target and fills it, so that the old contents stay untouched until a
 * later step gives the new file the name. MakeNewFile comes first, and WriteNew may follow only
 * when the answer is Create or Replace, since with InPlace there is no new descriptor to write to.
 */
#include "posix/NewFile.h"

#include "PlatformErrors.h"
#include "posix/Calls.h"
#include "posix/Identity.h"

namespace platform::posix {

namespace {

bool Made(const Target& target, NewFile& fresh, mode_t mode)
{
    fresh.Unnamed.Reset(OpenUnnamed(target.Dir.Get(), mode));
    return fresh.Unnamed ||
           (UnnamedUnsupported() && fresh.Named.Create(target.Dir.Get(), target.Name, mode));
}

} // namespace

SaveWay MakeNewFile(const Target& target, NewFile& fresh)
{
    if (target.Way == SaveWay::Create) {
        if (!Made(target, fresh, 0666))
            target.Refuse();
        return SaveWay::Create;
    }
    if (target.Way != SaveWay::Replace)
        return target.Way;
    if (!Made(target, fresh, 0600) || !CopyIdentity(target.File.Get(), fresh.Fd(), target.Status)) {
        fresh.Unnamed.Reset();
        fresh.Named.Remove();
        // Without a usable new file the old one is written over, except where it is not the file
        // expected or would lose its set-id bits.
        if (target.OtherFile || WritingClearsSetIdBits(target.Status))
            target.Refuse();
        return SaveWay::InPlace;
    }
    // A half-written file that others can see is for its owner alone until
    // it is whole; the mode it was given is put back then.
    if (fresh.Named.Named() && Posix().fchmod(fresh.Named.Fd(), 0600) != 0)
        target.Refuse();
    return SaveWay::Replace;
}

void WriteNew(const Target& target, SaveWay way, NewFile& fresh,
              std::span<const std::byte> contents)
{
    DescriptorDevice file(fresh.Fd(), QIODevice::WriteOnly);
    WriteWhole(file, contents);
    if (way == SaveWay::Replace && !KeepMode(fresh.Fd(), target.Status))
        target.Refuse();
    // The sync comes after the mode is put back, so that it covers both.
    if (!Flush(fresh.Fd()))
        throw StreamWriteError();
}

} // namespace platform::posix
