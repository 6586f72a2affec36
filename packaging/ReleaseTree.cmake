# CPack runs this on each package's staged tree just before packing it.

# The program is signed before it is packed, so the ZIP and the installer
# carry the signed exe; windows/sign does nothing without a key.
if(CPACK_PLUMBRIGHT_SIGN_SCRIPT)
    file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/*.exe" "${CPACK_TEMPORARY_DIRECTORY}/*.com")
    foreach(program IN LISTS programs)
        execute_process(COMMAND bash "${CPACK_PLUMBRIGHT_SIGN_SCRIPT}" "${program}"
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()

# Archives keep each file's time: make it the commit's rather than the
# build's, so that a rebuild of the same commit packs the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND CMAKE_HOST_UNIX)
    execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}"
            -exec touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +
        COMMAND_ERROR_IS_FATAL ANY)
endif()
