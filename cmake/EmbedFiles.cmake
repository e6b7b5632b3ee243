# Writes the files given as a C++ header of byte arrays, so that a program carries its
# page inside itself:
#   cmake -DOUTPUT=Page.h -DARRAY=kPage -DTYPE=CPageFile -DFILES="a.html;b.js" -P EmbedFiles.cmake
# The header declares `inline constexpr TYPE ARRAY[] = {{name, content type, bytes, size}}`;
# TYPE is defined beside it by whoever includes it.
set(types_html "text/html; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_svg "image/svg+xml")
set(types_png "image/png")

set(text "// Made by cmake/EmbedFiles.cmake from the files named below; do not edit.\n#pragma once\n\n#include <cstddef>\n\nnamespace vantrel {\n")
set(entries "")
set(index 0)
foreach(file ${FILES})
    get_filename_component(name ${file} NAME)
    get_filename_component(extension ${file} LAST_EXT)
    string(SUBSTRING "${extension}" 1 -1 extension)
    if(NOT DEFINED types_${extension})
        message(FATAL_ERROR "EmbedFiles: no content type for ${name}")
    endif()
    file(READ ${file} hex HEX)
    string(LENGTH "${hex}" length)
    math(EXPR size "${length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Lines of 16 bytes keep the header readable in a diff.
    string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
    string(APPEND text "\n// ${name}\ninline constexpr unsigned char ${ARRAY}${index}[] = {\n    ${bytes}};\n")
    string(APPEND entries "    {\"${name}\", \"${types_${extension}}\", ${ARRAY}${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()
string(APPEND text "\ninline constexpr ${TYPE} ${ARRAY}[] = {\n${entries}};\n\n} // namespace vantrel\n")
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
