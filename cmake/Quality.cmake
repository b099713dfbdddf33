# Warnings and sanitizers for every target of the project. Third-party headers come
# from imported targets and are system includes, so their warnings do not count.
add_compile_options(-Wall -Wextra -Wpedantic)
if(TAMSEL_WERROR)
    add_compile_options(-Werror)
endif()

if(TAMSEL_SANITIZE)
    # -O1 over the Debug flags: the suite runs faster, and the warnings only the
    # optimiser sees fail this build too; assertions stay on.
    set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1)
    add_compile_options(${_san})
    add_link_options(${_san})
endif()

if(TAMSEL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TAMSEL_FUZZ needs clang (libFuzzer); set CMAKE_CXX_COMPILER=clang++-14")
    endif()
    if(TAMSEL_SANITIZE)
        message(FATAL_ERROR "TAMSEL_FUZZ brings its own sanitizers; leave TAMSEL_SANITIZE off")
    endif()
    # Every object gets the coverage hooks; only the fuzz programs link libFuzzer's main.
    # -O1: a debug build at -O0 runs the fuzzers several times slower. No
    # function-type check: clang 14 cannot emit it for split coroutines.
    set(_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=all
        -fno-omit-frame-pointer -O1)
    add_compile_options(${_fuzz})
    add_link_options(-fsanitize=address,undefined)
endif()
