# The companion's release program on Linux carries its own copies of the C++
# runtime, SQLite and libpng instead of loading them at start: a third of the
# start-up relocations and about 1 MiB of resident code go (README, build
# notes). Only the companion program links the C++ runtime statically; the
# desktop app shares Qt's. Nothing else in the program's process loads SQLite,
# so there is never a second copy of it working on the same database file.
set(vc_static_runtime_default OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT VC_SANITIZE AND NOT VC_TSAN AND NOT VC_FUZZ)
  set(vc_static_runtime_default ON)
endif()
option(VC_STATIC_RUNTIME
  "Link the companion program with static libstdc++, libgcc, SQLite and libpng" ${vc_static_runtime_default})

if(VC_STATIC_RUNTIME)
  find_library(VC_SQLITE3_ARCHIVE NAMES libsqlite3.a)
  find_library(VC_PNG_ARCHIVE NAMES libpng16.a libpng.a)
  if(NOT VC_SQLITE3_ARCHIVE OR NOT VC_PNG_ARCHIVE)
    message(FATAL_ERROR "VC_STATIC_RUNTIME needs the static SQLite and libpng archives "
                        "(Debian: libsqlite3-dev, libpng-dev); configure with -DVC_STATIC_RUNTIME=OFF to link them shared")
  endif()
  # Cache entries the find modules take as given.
  set(SQLite3_LIBRARY "${VC_SQLITE3_ARCHIVE}" CACHE FILEPATH "SQLite library" FORCE)
  set(PNG_LIBRARY_RELEASE "${VC_PNG_ARCHIVE}" CACHE FILEPATH "libpng library" FORCE)
else()
  # Switched off in a tree configured with it on: find the shared libraries again.
  if(VC_SQLITE3_ARCHIVE AND SQLite3_LIBRARY STREQUAL VC_SQLITE3_ARCHIVE)
    unset(SQLite3_LIBRARY CACHE)
  endif()
  if(VC_PNG_ARCHIVE AND PNG_LIBRARY_RELEASE STREQUAL VC_PNG_ARCHIVE)
    unset(PNG_LIBRARY_RELEASE CACHE)
  endif()
endif()

# After the find modules: what the archives need of the system's shared libraries.
function(vc_static_runtime_links)
  if(VC_STATIC_RUNTIME)
    set_property(TARGET SQLite::SQLite3 APPEND PROPERTY INTERFACE_LINK_LIBRARIES m ${CMAKE_DL_LIBS} Threads::Threads)
    set_property(TARGET PNG::PNG APPEND PROPERTY INTERFACE_LINK_LIBRARIES m)
  endif()
endfunction()

# vc_static_runtime_program(<target>): the program links libstdc++ and libgcc in.
function(vc_static_runtime_program target)
  if(VC_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
