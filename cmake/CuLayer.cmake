# A folder may hold one implementation per platform side by side, in the
# sub-folders posix/ and win32/; the build takes the one of its target.
if(WIN32)
    set(CU_PLATFORM_DIR win32)
    set(CU_OTHER_PLATFORM_DIR posix)
else()
    set(CU_PLATFORM_DIR posix)
    set(CU_OTHER_PLATFORM_DIR win32)
endif()

# One static library per layer folder; sources are picked up by glob so that a
# new file needs no edit here. Sub-folders are layers of their own and are
# excluded, except the platform's own implementation folder, as are files
# named main.cpp (executables) and files matching an EXCLUDE regex.
function(cu_layer target dir)
    cmake_parse_arguments(L "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp"
        "${CMAKE_SOURCE_DIR}/${dir}/${CU_PLATFORM_DIR}/*.cpp")
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
    foreach(_re ${L_EXCLUDE})
        list(FILTER srcs EXCLUDE REGEX "${_re}")
    endforeach()
    if(srcs)
        add_library(${target} STATIC ${srcs})
        target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
        target_link_libraries(${target} PUBLIC ${L_DEPS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}/src")
        target_link_libraries(${target} INTERFACE ${L_DEPS})
    endif()
endfunction()

# One GoogleTest executable per tests/ folder. Tests are listed when ctest
# runs (PRE_TEST), which keeps the build free of test-binary launches.
function(cu_tests target dir)
    cmake_parse_arguments(T "" "" "DEPS;ENV;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
    list(FILTER srcs EXCLUDE REGEX "/${CU_OTHER_PLATFORM_DIR}/")
    foreach(_re ${T_EXCLUDE})
        list(FILTER srcs EXCLUDE REGEX "${_re}")
    endforeach()
    if(NOT srcs)
        return()
    endif()
    # Helpers the suites share (tests/support), with their platform's forms.
    if(NOT TARGET cu_test_support)
        cu_layer(cu_test_support tests/support DEPS cu_platform)
        target_include_directories(cu_test_support PUBLIC "${CMAKE_SOURCE_DIR}/tests")
        target_compile_definitions(cu_test_support PUBLIC
            CU_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
            CU_BINARY_DIR="${CMAKE_BINARY_DIR}"
            CU_TOOLS_DIR="${CMAKE_BINARY_DIR}/tools"
            CU_EXE_SUFFIX="${CMAKE_EXECUTABLE_SUFFIX}")
    endif()
    add_executable(${target} ${srcs})
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
    target_link_libraries(${target} PRIVATE ${T_DEPS} cu_test_support GTest::gtest GTest::gmock
        GTest::gtest_main)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        # Each program start under the emulator (Wine) costs about a second:
        # one entry per suite, which prints each failing case.
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES TIMEOUT 300)
        if(T_ENV)
            set_tests_properties(${target} PROPERTIES ENVIRONMENT "${T_ENV}")
        endif()
    else()
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}" TIMEOUT 300)
    endif()
endfunction()

# Small programs the tests start as real child processes: each file of
# tests/tools is one, linked with the platform layer, built into tools/.
# Sets `out` to their target names.
function(cu_test_tools out)
    file(GLOB _tools CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/tools/*.cpp")
    set(_targets)
    foreach(_tool ${_tools})
        get_filename_component(_name ${_tool} NAME_WE)
        add_executable(${_name} ${_tool})
        target_link_libraries(${_name} PRIVATE cu_platform)
        set_target_properties(${_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tools")
        list(APPEND _targets ${_name})
    endforeach()
    set(${out} ${_targets} PARENT_SCOPE)
endfunction()
