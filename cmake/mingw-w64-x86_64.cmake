# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread model).
# TMU_WIN_PREFIX names the folder that holds the Windows builds of Qt, ICU,
# minizip and libxlsxwriter (made by scripts/windows/deps).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TMU_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TMU_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TMU_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TMU_MINGW}-windres)

if(NOT TMU_WIN_PREFIX AND DEFINED ENV{TMU_WIN_PREFIX})
  set(TMU_WIN_PREFIX $ENV{TMU_WIN_PREFIX})
endif()
# Try-compile projects inherit the prefix through the environment.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TMU_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TMU_MINGW} ${TMU_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
