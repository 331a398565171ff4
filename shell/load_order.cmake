# The order in which the dynamic loader searches the program's libraries.
#
# At start the loader binds every symbol reference by searching the loaded libraries in order,
# the program's own first. WebKit's dependencies on Debian include a few libraries that bind tens
# of thousands of references to their own symbols (a speech synthesis voice's data tables,
# OpenSSL's crypto, libyuv, ALSA, D-Bus), each lookup passing some 70 to 150 libraries before it
# reaches them: about 40 ms of every start of the window. Needed by the program directly, ahead of
# everything else, they are searched right after it.
#
# Only libraries that WebKit or Botan load anyway are taken, so nothing more is loaded; each has symbols
# of its own prefix, defined nowhere else, so no reference binds to another definition than before.
set(QUILLMAR_EARLY_LIBRARIES libflite_cmu_time_awb.so.1 libcrypto.so.3 libyuv.so.0 libasound.so.2 libdbus-1.so.3)
# The headless programs load Botan's dependencies only: OpenSSL's crypto and SQLite bind some
# 4,700 references to their own symbols, each lookup passing the twenty libraries before them.
set(QUILLMAR_EARLY_HEADLESS_LIBRARIES libcrypto.so.3 libsqlite3.so.0)

# Sets `out` to the link items that put those of the names NAMES (QUILLMAR_EARLY_LIBRARIES when
# none are given) which the shared libraries LIBRARIES (paths) load at the front: their paths,
# kept even though the program itself uses none of their symbols. Empty when no library's
# dependencies can be listed.
function(quillmar_early_libraries out)
  cmake_parse_arguments(PARSE_ARGV 1 early "" "" "NAMES;LIBRARIES")
  if(NOT early_NAMES)
    set(early_NAMES ${QUILLMAR_EARLY_LIBRARIES})
  endif()
  set(${out} "" PARENT_SCOPE)
  find_program(LDD_EXECUTABLE ldd)
  if(NOT LDD_EXECUTABLE)
    return()
  endif()
  set(listing "")
  foreach(library IN LISTS early_LIBRARIES)
    if(EXISTS "${library}")
      execute_process(COMMAND ${LDD_EXECUTABLE} ${library} OUTPUT_VARIABLE found RESULT_VARIABLE failed
                      ERROR_QUIET)
      if(NOT failed)
        string(APPEND listing "${found}")
      endif()
    endif()
  endforeach()
  set(paths "")
  foreach(name IN LISTS early_NAMES)
    string(REPLACE "." "\\." pattern "${name}")
    string(REPLACE "+" "\\+" pattern "${pattern}")
    if(listing MATCHES "[\t ]${pattern} => ([^ \t\n]+)")
      list(APPEND paths "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(paths)
    set(${out} "-Wl,--push-state,--no-as-needed" ${paths} "-Wl,--pop-state" PARENT_SCOPE)
  endif()
endfunction()
