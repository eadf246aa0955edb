# Cross-compiles for 64-bit Windows (x86_64) with Debian's mingw-w64 compilers (see
# mingw-w64.cmake): g++-mingw-w64-x86-64-posix, binutils-mingw-w64-x86-64, libz-mingw-w64-dev.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KW_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
