# Warnings and sanitizers for the project's own targets.

# quenlow_target_defaults(<target>): warnings on, kept at zero.
function(quenlow_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror=return-type)
endfunction()

if(QUENLOW_SANITIZE)
  if(QUENLOW_SANITIZE STREQUAL "thread")
    set(_quenlow_san_flags -fsanitize=thread)
  else()
    set(_quenlow_san_flags -fsanitize=${QUENLOW_SANITIZE} -fno-sanitize-recover=undefined)
  endif()
  # -O0 keeps the second build quick to compile; the tests are short either way. -g1 gives the line tables a
  # sanitizer's report needs and no more: full debug information in every test binary takes gigabytes.
  add_compile_options(${_quenlow_san_flags} -fno-omit-frame-pointer -g1 -O0)
  add_link_options(${_quenlow_san_flags})
endif()

# lld where the machine has it: it links the large test programs (a hundred megabytes each in the sanitizer
# builds) several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QUENLOW_HAVE_LLD)
if(QUENLOW_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# -O2 rather than CMake's -O3: the same speed for this code at a markedly lower compile time.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
