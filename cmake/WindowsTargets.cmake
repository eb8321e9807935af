# What the Windows build has so far: the platform layer and its tests.
if(CU_TESTS)
    enable_testing()
    include(GoogleTest)
    cu_test_tools(_tool_targets)
    cu_tests(test_platform tests/platform DEPS cu_platform)
    add_dependencies(test_platform ${_tool_targets})
endif()
