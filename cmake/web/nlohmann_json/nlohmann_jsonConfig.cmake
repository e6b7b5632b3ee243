# Debian's nlohmann/json for the WebAssembly build. The package's own target names the
# system's whole include folder, whose C library headers would shadow emscripten's; this
# one names a folder that holds the nlohmann headers alone.
if(NOT TARGET nlohmann_json::nlohmann_json)
    set(nlohmann_json_only ${CMAKE_BINARY_DIR}/nlohmann-json-include)
    file(MAKE_DIRECTORY ${nlohmann_json_only})
    file(CREATE_LINK /usr/include/nlohmann ${nlohmann_json_only}/nlohmann SYMBOLIC)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_json_only})
endif()
set(nlohmann_json_FOUND TRUE)
