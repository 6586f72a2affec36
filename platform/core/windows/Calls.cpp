#include "windows/Calls.h"

namespace platform {

const WindowsCalls& WindowsCalls::System()
{
    // The calls themselves, one for each name on the list.
    static const WindowsCalls system = {
#define PLUMBRIGHT_WINDOWS_DEFAULT(name, result, parameters) .name = ::name,
        PLUMBRIGHT_WINDOWS_CALLS(PLUMBRIGHT_WINDOWS_DEFAULT)
#undef PLUMBRIGHT_WINDOWS_DEFAULT
    };
    return system;
}

} // namespace platform
