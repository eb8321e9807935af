# One static library per layer folder; sources are picked up by glob so that a
# new file needs no edit here. Sub-folders are layers of their own and are
# excluded, as are files named main.cpp (executables).
function(cu_layer target dir)
    cmake_parse_arguments(L "" "" "DEPS;EXCLUDE_DIRS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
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
    cmake_parse_arguments(T "" "" "DEPS;ENV" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
    if(NOT srcs)
        return()
    endif()
    add_executable(${target} ${srcs})
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
    target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
        CU_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        CU_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}" TIMEOUT 300)
endfunction()
