# What keeps builds quick on a machine that several clones and CI share: a compiler cache
# that a fresh clone reuses, the fastest installed linker, and debug information kept out of
# the links. Included before any target is made, so every target gets it.

# The compiler cache. Its folder is ccache's own (~/.cache/ccache unless CCACHE_DIR says
# otherwise), outside every clone: CI's fresh clone of main on this machine finds what the
# last build compiled. Paths under the clone are hashed relative to it and the build folder
# is left out of the hash, so two clones at different paths share their entries. The
# precompiled headers are reached through -include, which ccache can cache once it is told
# that their macros and time stamps may be ignored (they hold no __DATE__ or __TIME__). Each
# unit's key covers its precompiled header, about 400 MB: the inode cache hashes that once per
# build instead of once per unit.
option(MIVORA_COMPILER_CACHE "Compile through ccache when it is installed" ON)
set(MIVORA_COMPILER_CACHE_SIZE "8G" CACHE STRING "Size limit of the compiler cache")
find_program(MIVORA_CCACHE ccache)
if(MIVORA_COMPILER_CACHE AND MIVORA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher "${CMAKE_COMMAND}" -E env
    "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
    "CCACHE_NOHASHDIR=1"
    "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
    "CCACHE_MAXSIZE=${MIVORA_COMPILER_CACHE_SIZE}"
    "CCACHE_INODECACHE=true"
    "${MIVORA_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
endif()

# The rest is for the ELF build: the Windows host links with mingw's own linker.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  return()
endif()

# The linker: mold, else lld, else the toolchain's default. The 84 test programs each link
# most of the application: the default linker took 9-15 s for each of them, mold about 0.5 s.
include(CheckLinkerFlag)
set(MIVORA_FAST_LINKER)
foreach(linker IN ITEMS mold lld)
  string(TOUPPER "${linker}" upper)
  check_linker_flag(CXX "-fuse-ld=${linker}" MIVORA_LINKER_${upper})
  if(MIVORA_LINKER_${upper})
    set(MIVORA_FAST_LINKER ${linker})
    add_link_options("-fuse-ld=${linker}")
    message(STATUS "Linking with ${linker}")
    break()
  endif()
endforeach()

# Debug information in .dwo files beside the objects: a link copies only the symbols, the line
# tables and a skeleton, so the test programs link in a fraction of the time, while a
# debugger started in the build folder still finds it all (and the shipped libraries keep
# what a crash report needs: mivora_split_debug_info). The build folder is named "." in the
# debug information, so that an object the compiler cache made in another clone points at
# this clone's .dwo files, not at that one's. The compiler adds name tables to every object
# with split debug information (80 of a test program's 107 MB); the fast linkers fold them
# into one compact index for the debugger instead.
if(CMAKE_BUILD_TYPE MATCHES "Deb")
  add_compile_options(-gsplit-dwarf "-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.")
  if(MIVORA_FAST_LINKER)
    add_link_options("LINKER:--gdb-index")
  endif()
endif()
