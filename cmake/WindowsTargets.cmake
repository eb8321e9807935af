# What the Windows build has so far: the layers up to the updater, the native
# windows, updater.exe, the plug-in DLLs, and the tests of the lower layers.

# The version resource of our programs, compiled by windres.
enable_language(RC)
configure_file(cmake/VersionInfo.rc.in "${CMAKE_BINARY_DIR}/VersionInfo.rc" @ONLY)
add_library(cu_version OBJECT "${CMAKE_BINARY_DIR}/VersionInfo.rc")

# The default HTTP back end on POCO, plain HTTP only (https goes through the
# WINHTTP back end, on the system's WinHTTP).
cu_layer(cu_transport src/transport DEPS cu_nserver Poco::Net Poco::Foundation winhttp)
cu_layer(cu_updater src/updater DEPS cu_transport cu_nserver cu_lib)
cu_layer(cu_ui_text src/ui/text DEPS cu_ui cu_lib cu_updater)
# The native windows of the unattended run and the main-thread loop.
cu_layer(cu_ui_win32 src/ui/win32 DEPS cu_ui cu_lib cu_updater cu_ui_text comctl32 gdi32 user32)

add_executable(updater src/updater/main.cpp $<TARGET_OBJECTS:cu_version>)
target_link_libraries(updater PRIVATE cu_updater cu_ui_win32 cu_ui_text)

if(CU_TESTS)
    enable_testing()
    include(GoogleTest)
    cu_test_tools(_tool_targets)
    cu_tests(test_platform tests/platform DEPS cu_platform)
    add_dependencies(test_platform ${_tool_targets})
    # Alone: Wine forks its console and desktop programs from the first
    # program that needs them, and they keep its output pipe open while any
    # other program of the run lives; beside the suites that open windows,
    # ctest saw this one running for minutes after its last test.
    set_tests_properties(test_platform PROPERTIES RUN_SERIAL TRUE)
    cu_tests(test_lib tests/lib DEPS cu_lib version)
    cu_tests(test_nserver tests/nserver DEPS cu_nserver)
    cu_tests(test_transport tests/transport DEPS cu_transport)
    # Left out: the tests that start update-server themselves (a Linux program
    # that a Windows process under Wine can start but neither wait for nor
    # stop: it gets no process handle and no pipes), the part-fetch tests,
    # which run update-server's own code in-process, the ones that kill a
    # child at a file operation by SIGKILL or run the updater through
    # /bin/sh; and those whose fixtures are POSIX: the log and temporary
    # folders moved by HOME/XDG/TMPDIR (Windows takes its known folders),
    # names that differ only in case side by side, the case a lookup resolves
    # to on a case-sensitive file system.
    cu_tests(test_updater tests/updater DEPS cu_updater cu_ui_text EXCLUDE
        "/ServerUpdateTest\\.cpp$" "/ServerEngineTest\\.cpp$" "/SessionEndTest\\.cpp$"
        "/PartFetchTest\\.cpp$" "/ShareCrashTest\\.cpp$" "/UpdaterProcessTest\\.cpp$"
        "/LogTest\\.cpp$" "/StartTest\\.cpp$" "/InventoryTest\\.cpp$" "/OcxLibrariesTest\\.cpp$")
    add_dependencies(test_updater ${_tool_targets})
    # The native windows, on the display scripts/test-windows provides.
    cu_tests(test_ui_win32 tests/ui/win32 DEPS cu_ui_win32)
    foreach(_t test_platform test_lib test_nserver test_transport test_updater test_ui_win32)
        target_sources(${_t} PRIVATE $<TARGET_OBJECTS:cu_version>)
        target_compile_definitions(${_t} PRIVATE CU_UPDATER_EXE="$<TARGET_FILE:updater>")
        add_dependencies(${_t} updater)
    endforeach()
endif()

# servintf.dll and the test plug-ins, real DLLs loaded through LoadLibraryW.
include(cmake/Plugins.cmake)
cu_plugins(test_lib test_transport)

# updater.exe end to end: started by a stand-in client, against the native
# update-server that scripts/test-windows starts.
if(CU_TESTS AND TARGET updater)
    # The stand-in carries a version, as the client does: its registry key
    # has the version level.
    target_sources(client_stand_in PRIVATE $<TARGET_OBJECTS:cu_version>)
    cu_tests(test_winrun tests/winrun DEPS cu_platform)
    target_compile_definitions(test_winrun PRIVATE CU_UPDATER_EXE="$<TARGET_FILE:updater>")
    add_dependencies(test_winrun updater client_stand_in)
    # Each run is bounded in the test; room for a few stuck ones to be told.
    set_tests_properties(test_winrun PROPERTIES TIMEOUT 600)
endif()
