# Shared part of the MinGW-w64 cross builds; the toolchain file of each
# architecture sets QX_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR, then includes this.
set(CMAKE_SYSTEM_NAME Windows)

# The win32 threading variant links statically without libwinpthread, so the
# program depends on nothing that a bare Windows lacks; the posix variant is
# there for code that needs std::thread from GCC 12.
set(QX_MINGW_THREADS win32 CACHE STRING "Threading variant of the MinGW compilers: win32 or posix")
set(_qx_suffix "")
if(EXISTS /usr/bin/${QX_MINGW_TRIPLE}-g++-${QX_MINGW_THREADS})
  set(_qx_suffix "-${QX_MINGW_THREADS}")
endif()
set(CMAKE_C_COMPILER ${QX_MINGW_TRIPLE}-gcc${_qx_suffix})
set(CMAKE_CXX_COMPILER ${QX_MINGW_TRIPLE}-g++${_qx_suffix})
set(CMAKE_RC_COMPILER ${QX_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${QX_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained file: the C and C++ runtimes go inside the program, which
# then imports only the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A release goes onto installation disks: no symbols.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
# Windows XP's headers are the floor: the product runs there, and the calls it
# makes all exist there.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
