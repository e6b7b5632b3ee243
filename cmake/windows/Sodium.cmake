# Debian has no libsodium built for MinGW: scripts/windows-sodium builds a static one from
# Debian's own libsodium source package into the build tree. It is imported here under the
# name pkg-config gives the Linux build's, so src/signature links one target everywhere.
set(VANTREL_SODIUM_PREFIX ${CMAKE_BINARY_DIR}/sodium
    CACHE PATH "libsodium built for MinGW (scripts/windows-sodium)")
if(NOT EXISTS ${VANTREL_SODIUM_PREFIX}/lib/libsodium.a
   OR NOT EXISTS ${VANTREL_SODIUM_PREFIX}/include/sodium.h)
    message(FATAL_ERROR "No libsodium for MinGW in ${VANTREL_SODIUM_PREFIX}; "
                        "run scripts/windows-sodium ${CMAKE_BINARY_DIR} first")
endif()
add_library(PkgConfig::SODIUM STATIC IMPORTED GLOBAL)
# SODIUM_STATIC: its header then declares nothing as imported from a DLL.
set_target_properties(PkgConfig::SODIUM PROPERTIES
    IMPORTED_LOCATION ${VANTREL_SODIUM_PREFIX}/lib/libsodium.a
    INTERFACE_INCLUDE_DIRECTORIES ${VANTREL_SODIUM_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1)
