# Cross-build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads
# variant, for std::thread and std::mutex). Test programs run under Wine
# through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_cu_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_cu_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_cu_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_cu_triple}-windres)
set(CMAKE_MC_COMPILER ${_cu_triple}-windmc)
set(CMAKE_AR ${_cu_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_cu_triple}-ranlib CACHE FILEPATH "")

# Libraries come from the MinGW sysroot and from the cross-built
# dependencies (CU_WINDOWS_DEPS); programs like moc are never taken from there.
set(CMAKE_FIND_ROOT_PATH /usr/${_cu_triple} ${CU_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run")
