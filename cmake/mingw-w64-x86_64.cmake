# Cross-build for 64-bit Windows with Debian's MinGW-w64 compiler, posix thread model
# (package g++-mingw-w64-x86-64-posix): std::thread, std::mutex and
# std::condition_variable work through winpthreads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TBR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TBR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TBR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TBR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TBR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: an .exe needs nothing beyond Windows' own DLLs (no libstdc++, libgcc or
# winpthread DLLs beside it).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under wine64 (ctest on the build machine).
find_program(TBR_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TBR_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TBR_WINE64})
endif()
