# Warnings and sanitizers for every target of the project. Third-party headers come
# from imported targets and are system includes, so their warnings do not count.
add_compile_options(-Wall -Wextra -Wpedantic)
if(TAMSEL_WERROR)
    add_compile_options(-Werror)
endif()

if(TAMSEL_SANITIZE)
    set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${_san})
    add_link_options(${_san})
endif()
