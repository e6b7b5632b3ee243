# Debian has no libmosquitto built for MinGW: scripts/windows-mosquitto builds its client
# library from Debian's own mosquitto source package into the build tree, static, with
# threads and without TLS. It is imported here under the name pkg-config gives it on
# Linux, so src/publish links PkgConfig::MOSQUITTO on every platform.
set(VANTREL_MOSQUITTO_PREFIX ${CMAKE_BINARY_DIR}/mosquitto
    CACHE PATH "libmosquitto built for MinGW (scripts/windows-mosquitto)")
if(NOT EXISTS ${VANTREL_MOSQUITTO_PREFIX}/lib/libmosquitto.a
   OR NOT EXISTS ${VANTREL_MOSQUITTO_PREFIX}/include/mosquitto.h)
    message(FATAL_ERROR "No libmosquitto for MinGW in ${VANTREL_MOSQUITTO_PREFIX}; "
                        "run scripts/windows-mosquitto ${CMAKE_BINARY_DIR} first")
endif()
find_package(Threads REQUIRED)
add_library(PkgConfig::MOSQUITTO STATIC IMPORTED GLOBAL)
# The header marks every function dllimport on Windows unless told the library is static,
# and whether it takes the Windows branch at all depends on what was included before it
# (<windows.h> defines WIN32); so users always say so. The library's sockets are
# Winsock's, its network thread winpthreads'.
set_target_properties(PkgConfig::MOSQUITTO PROPERTIES
    IMPORTED_LOCATION ${VANTREL_MOSQUITTO_PREFIX}/lib/libmosquitto.a
    INTERFACE_INCLUDE_DIRECTORIES ${VANTREL_MOSQUITTO_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS LIBMOSQUITTO_STATIC
    INTERFACE_LINK_LIBRARIES "ws2_32;Threads::Threads")
