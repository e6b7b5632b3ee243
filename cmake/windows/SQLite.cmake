# Debian has no SQLite built for MinGW: scripts/windows-sqlite builds one from Debian's own
# sqlite3 source package into the build tree. CMake's FindSQLite3 takes what it finds
# there, so find_package(SQLite3) and SQLite::SQLite3 mean the same on every platform.
set(VANTREL_SQLITE_PREFIX ${CMAKE_BINARY_DIR}/sqlite3
    CACHE PATH "SQLite built for MinGW (scripts/windows-sqlite)")
if(NOT EXISTS ${VANTREL_SQLITE_PREFIX}/lib/libsqlite3.a
   OR NOT EXISTS ${VANTREL_SQLITE_PREFIX}/include/sqlite3.h)
    message(FATAL_ERROR "No SQLite for MinGW in ${VANTREL_SQLITE_PREFIX}; "
                        "run scripts/windows-sqlite ${CMAKE_BINARY_DIR} first")
endif()
set(SQLite3_INCLUDE_DIR ${VANTREL_SQLITE_PREFIX}/include CACHE PATH "" FORCE)
set(SQLite3_LIBRARY ${VANTREL_SQLITE_PREFIX}/lib/libsqlite3.a CACHE FILEPATH "" FORCE)
