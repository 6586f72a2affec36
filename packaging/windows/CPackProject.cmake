# CPack reads this before it makes each Windows package: the installer's
# numeric version is the one it packs, in Windows' four numbers.
include(${CMAKE_CURRENT_LIST_DIR}/VersionNumbers.cmake)
plumbright_version_numbers("${CPACK_PACKAGE_VERSION}" numbers)
list(JOIN numbers "." CPACK_PLUMBRIGHT_VERSION_NUMBERS)
