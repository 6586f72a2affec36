# Install step: strips the installed DLLs when installing with --strip (as
# CPack does). PLUMBRIGHT_STRIP names the target's strip program.
if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE dlls "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.dll")
    foreach(dll IN LISTS dlls)
        execute_process(COMMAND "${PLUMBRIGHT_STRIP}" --strip-unneeded "${dll}"
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
