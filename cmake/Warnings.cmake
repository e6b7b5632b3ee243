# Applied per target so that third-party headers keep their own warnings.
function(vantrel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
        -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
        -Wimplicit-fallthrough)
    if(VANTREL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# For the libraries that do byte and word arithmetic (cipher, codec, image, engine):
# every narrowing or change of sign must be written out.
function(vantrel_strict_conversions target)
    target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion)
endfunction()
