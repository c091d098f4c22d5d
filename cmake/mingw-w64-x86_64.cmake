# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
# The posix flavour, because the win32 one of GCC 12 has no std::thread or std::mutex. Everything
# the compiler links (libgcc, libstdc++, winpthread, libgomp) goes in statically, so a program or
# module built with this file needs no MinGW DLL beside it. scripts/cross-build-windows.sh uses it:
#
#     cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#           -DOpenMesh_DIR=<prefix>/lib/cmake/OpenMesh -DMORAQUIN_BUILD_CLI=OFF ...

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# Headers, libraries and CMake packages come from the MinGW tree and the prefixes given on the
# command line only, never from the Linux system (whose OpenMesh is an ELF build).
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# FindOpenMP links libgomp by full path, and by default that is the import library libgomp.dll.a,
# which -static does not replace: point it at the archive.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgomp.a
  OUTPUT_VARIABLE mingw_libgomp OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(IS_ABSOLUTE "${mingw_libgomp}" AND EXISTS "${mingw_libgomp}")
  set(OpenMP_gomp_LIBRARY "${mingw_libgomp}" CACHE FILEPATH "libgomp, linked statically")
endif()

