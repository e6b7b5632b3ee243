# The header-only libraries of the Windows build come from the build machine's Debian
# packages. Their include folder also holds Linux headers that must not shadow MinGW's,
# so each library's own folder is linked into a folder of the build tree, and small
# package files there answer the usual find_package() calls.
set(header_root ${CMAKE_BINARY_DIR}/header-packages)
set(VANTREL_HOST_INCLUDE /usr/include CACHE PATH "Where the build machine's header-only libraries live")

function(vantrel_header_package package target folder)
    set(include_dir ${header_root}/${package}/include)
    file(MAKE_DIRECTORY ${include_dir})
    if(NOT EXISTS ${VANTREL_HOST_INCLUDE}/${folder})
        message(FATAL_ERROR "${package}: ${VANTREL_HOST_INCLUDE}/${folder} is missing; run scripts/install-deps")
    endif()
    file(CREATE_LINK ${VANTREL_HOST_INCLUDE}/${folder} ${include_dir}/${folder} SYMBOLIC)
    set(definitions "${ARGN}")
    file(WRITE ${header_root}/${package}/${package}Config.cmake
"if(NOT TARGET ${target})
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES \"${include_dir}\"
        INTERFACE_COMPILE_DEFINITIONS \"${definitions}\")
endif()
")
    set(${package}_DIR ${header_root}/${package} CACHE PATH "" FORCE)
endfunction()

# CLI11 on Windows takes "/x" for an option by default; a path such as /tmp/x must
# stay a path. That is turned off per app in the code; nothing to define here.
vantrel_header_package(CLI11 CLI11::CLI11 CLI)
vantrel_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
vantrel_header_package(tomlplusplus tomlplusplus::tomlplusplus toml++ TOML_HEADER_ONLY=1)
