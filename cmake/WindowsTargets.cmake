# What the Windows build has so far: the platform layer, cu_ui, cu_lib and
# cu_nserver, and their tests.
if(CU_TESTS)
    enable_testing()
    include(GoogleTest)
    cu_test_tools(_tool_targets)
    cu_tests(test_platform tests/platform DEPS cu_platform)
    add_dependencies(test_platform ${_tool_targets})
    # Plug-in classes come from servintf.dll, which needs the transport layer.
    cu_tests(test_lib tests/lib DEPS cu_lib EXCLUDE "/KsComObjTest\\.cpp$")
    cu_tests(test_nserver tests/nserver DEPS cu_nserver)
endif()
