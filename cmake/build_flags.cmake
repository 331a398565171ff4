# Compiler and linker flags of every program and test: Debian's hardening (what
# `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` gives: fortified calls, strong stack
# protector, format checks, read-only relocations bound at start) with stack-clash and
# control-flow protection, and only the shared libraries that a program calls on its link line.

add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat
                    -Werror=format-security -Wdate-time)
# Fortified calls need an optimised build, and the sanitizers check the same calls themselves.
if(NOT QUILLMAR_SANITIZE AND NOT QUILLMAR_FUZZ)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now LINKER:--as-needed)

# Every library is position-independent, as the installed programs are (the command runner, a
# test tool, is not: tools/CMakeLists.txt).
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
