# Libraries of the Windows build. zlib comes from Debian's MinGW package;
# pugixml, zstd, OpenSSL and POCO are cross-built from Debian's sources by
# scripts/build-windows-deps into CU_WINDOWS_DEPS; GoogleTest is built here
# from Debian's source copy. Programs link statically, so updater.exe and
# the test programs need no MinGW run-time DLLs beside them.
set(CU_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built libraries (scripts/build-windows-deps)")
if(CU_WINDOWS_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH "${CU_WINDOWS_DEPS}")
endif()

# Windows 7 API level; no min/max macros; the thread-safe localtime_r and
# gmtime_r that MinGW's C headers offer under this switch.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN
    _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
add_link_options(-static)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(pugixml REQUIRED)
find_package(zstd CONFIG REQUIRED)
set(CU_ZSTD_LIBS zstd::libzstd_static)
# OpenSSL as on Linux (OpenSSL::Crypto, OpenSSL::SSL), static, with the
# system libraries it calls.
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL REQUIRED)
# The default HTTP back end, with TLS over OpenSSL.
find_package(Poco REQUIRED COMPONENTS Foundation Net Crypto NetSSL)

# System libraries the win32 implementations of src/platform call: the
# registry and CryptoAPI, the shell's known folders, windows and messages.
# Release signatures and digests come from OpenSSL's crypto library.
set(CU_PLATFORM_LIBS OpenSSL::Crypto advapi32 crypt32 shell32 ole32 uuid user32)
# The default HTTP back end on POCO, its TLS trusting the Windows
# certificate stores (crypt32) and signing on at proxies through the system's
# security packages (secur32); the WINHTTP back end on the system's WinHTTP.
set(CU_TRANSPORT_LIBS Poco::NetSSL Poco::Crypto Poco::Net Poco::Foundation OpenSSL::SSL
    OpenSSL::Crypto crypt32 secur32 winhttp)

if(CU_TESTS)
    set(_gtest_src /usr/src/googletest)
    if(NOT EXISTS "${_gtest_src}/CMakeLists.txt")
        message(FATAL_ERROR "GoogleTest sources not found in ${_gtest_src} (Debian package googletest)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory("${_gtest_src}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
    foreach(_g gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${_g})
            add_library(GTest::${_g} ALIAS ${_g})
        endif()
    endforeach()
endif()
