#pragma once

namespace platform {

// The system calls that the file code makes, as one table of a system's own
// (PosixCalls, WindowsCalls), so that a test can fail, stop or act at any one
// of them. The table in use is one pointer per thread: the calls are reached
// from every entry point of the file code and from deep inside it (closing a
// descriptor in a destructor), and passing a table through all of them would
// widen every signature for the tests' sake alone. Per thread, so that a test
// that replaces the calls never changes them for another thread's files.
template <typename Table> class SystemCalls
{
public:
    // The calls in use on this thread: the system's own unless overridden.
    static const Table& Current() noexcept { return InUse() ? *InUse() : Table::System(); }

    // Replaces the calls on this thread for its lifetime; overrides nest.
    class Override
    {
    public:
        explicit Override(const Table& calls) noexcept : previous_(InUse()) { InUse() = &calls; }
        ~Override() { InUse() = previous_; }
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        const Table* previous_;
    };

private:
    static const Table*& InUse() noexcept
    {
        thread_local const Table* Overriding = nullptr;
        return Overriding;
    }
};

} // namespace platform
