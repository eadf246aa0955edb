# Cross-compiles for 32-bit Windows (i686) with Debian's mingw-w64 compilers (see
# mingw-w64.cmake): g++-mingw-w64-i686-posix, binutils-mingw-w64-i686, libz-mingw-w64-dev.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KW_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
