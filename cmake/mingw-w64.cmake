# What both mingw-w64 toolchain files share: Debian's cross compilers of the POSIX thread
# model (g++-mingw-w64-*-posix), zlib from libz-mingw-w64-dev in the mingw sysroot
# /usr/${KW_MINGW_TRIPLET}, and everything linked statically (the C++ runtime, libgcc,
# winpthread and zlib), so that a program or DLL needs nothing but Windows' own system DLLs.
# The including file sets CMAKE_SYSTEM_PROCESSOR and KW_MINGW_TRIPLET first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KW_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KW_MINGW_TRIPLET}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${KW_MINGW_TRIPLET}-ranlib CACHE FILEPATH "Archive indexer")
set(CMAKE_OBJCOPY ${KW_MINGW_TRIPLET}-objcopy CACHE FILEPATH "Object copier")
set(CMAKE_OBJDUMP ${KW_MINGW_TRIPLET}-objdump CACHE FILEPATH "Object dumper")
set(CMAKE_LINKER ${KW_MINGW_TRIPLET}-ld CACHE FILEPATH "Linker")
set(CMAKE_NM ${KW_MINGW_TRIPLET}-nm CACHE FILEPATH "Symbol lister")

# Libraries and headers only from the mingw sysroot; programs from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${KW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A consumer of knobwright's zip widens the search for packages to the folder it unpacked
# (-DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH, with the folder in CMAKE_PREFIX_PATH).
if(NOT CMAKE_FIND_ROOT_PATH_MODE_PACKAGE)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()

# The static zlib archive, not the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
