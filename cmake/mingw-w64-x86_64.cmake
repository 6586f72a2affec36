# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads).
# Put the Windows Qt and googletest prefixes in CMAKE_PREFIX_PATH; programs the
# build runs (test discovery, ctest) go through Wine, see wine-run.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

# The prefixes count as part of the target system, so find_package() looks
# only there and never picks up the host's Linux Qt.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_PREFIX_PATH)

# The import table's order must not depend on where Qt is: see pe-link.
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/pe-link)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/pe-link)

# Where Wine finds the DLLs: each prefix's bin and the compiler's runtime.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
    OUTPUT_VARIABLE _winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_libstdcxx_dir "${_libstdcxx}" DIRECTORY)
get_filename_component(_winpthread_dir "${_winpthread}" DIRECTORY)
set(_dll_dirs "${_libstdcxx_dir}" "${_winpthread_dir}")
foreach(_prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND _dll_dirs "${_prefix}/bin")
endforeach()
list(JOIN _dll_dirs ":" _dll_path)

# One Wine prefix per build tree, made on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/wine-run;--dll-path=${_dll_path};--prefix=${CMAKE_BINARY_DIR}/wineprefix")
