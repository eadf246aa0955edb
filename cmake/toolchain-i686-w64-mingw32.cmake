# Cross-compiles for 32-bit Windows (i686) with Debian's mingw-w64 compilers, POSIX thread
# model (g++-mingw-w64-i686-posix). zlib comes from libz-mingw-w64-dev, which installs into
# the mingw sysroot /usr/i686-w64-mingw32.
#
# Everything is linked statically (the C++ runtime, libgcc, winpthread and zlib), so that
# knobwright.exe needs nothing but Windows' own system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KW_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KW_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KW_MINGW_TRIPLET}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${KW_MINGW_TRIPLET}-ranlib CACHE FILEPATH "Archive indexer")

# Libraries and headers only from the mingw sysroot; programs from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${KW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static zlib archive, not the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
