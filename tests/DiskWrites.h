#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

namespace fixture {

// The writes of this thread's file code while it lives, through the system's
// call table. Writes to the copy of the old contents that a save keeps beside
// the track go through untouched: what these make happen is a fault of the
// track's own write.
class DiskWrites
{
public:
    // The disk has room for `room` more bytes: the write that reaches that
    // is cut short there and the next one fails as on a full disk. Once it
    // has, there is room again, for what the save puts back.
    explicit DiskWrites(qint64 room);
    // Right before the first write, `meanwhile` runs (another program
    // putting something in the track's place, say); then every write goes
    // through.
    explicit DiskWrites(std::function<void()> meanwhile);
    ~DiskWrites();
    DiskWrites(const DiskWrites&) = delete;
    DiskWrites& operator=(const DiskWrites&) = delete;

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

} // namespace fixture
