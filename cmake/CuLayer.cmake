# A folder may hold one implementation per platform side by side, in the
# sub-folders posix/ and win32/; the build takes the one of its target.
if(WIN32)
    set(CU_PLATFORM_DIR win32)
    set(CU_OTHER_PLATFORM_DIR posix)
else()
    set(CU_PLATFORM_DIR posix)
    set(CU_OTHER_PLATFORM_DIR win32)
endif()

# The include root of a target: a folder in the build tree that holds links to
# the source folders the target may include from (and to single headers of a
# folder it may not see whole), so includes keep their spelling
# ("lib/Log.h"). A layer's root holds its own folder and those of the layers
# it depends on: a header of a layer above is not there, and including it
# fails to compile. Sets the target's CU_SEES to what its root holds.
function(cu_include_root target scope)
    cmake_parse_arguments(R "" "" "FOLDERS;HEADERS;DEPS" ${ARGN})
    set(_sees ${R_FOLDERS} ${R_HEADERS})
    foreach(_d ${R_DEPS})
        if(TARGET ${_d})
            get_target_property(_s ${_d} CU_SEES)
            if(_s)
                list(APPEND _sees ${_s})
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES _sees)
    list(SORT _sees)
    set(_root "${CMAKE_BINARY_DIR}/include-roots/${target}")
    file(REMOVE_RECURSE "${_root}")
    set(_linked)
    foreach(_f ${_sees})
        # A folder inside one already linked is reached through it.
        set(_inside FALSE)
        foreach(_l ${_linked})
            if(_f MATCHES "^${_l}/")
                set(_inside TRUE)
            endif()
        endforeach()
        if(_inside)
            continue()
        endif()
        get_filename_component(_parent "${_root}/${_f}" DIRECTORY)
        file(MAKE_DIRECTORY "${_parent}")
        file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/${_f}" "${_root}/${_f}" SYMBOLIC)
        list(APPEND _linked ${_f})
    endforeach()
    set_target_properties(${target} PROPERTIES CU_SEES "${_sees}")
    target_include_directories(${target} ${scope} "${_root}")
endfunction()

# Ends the calling function when the list named `var` (its ON systems) is
# not empty and does not name this one (a macro, so return() leaves the caller).
macro(cu_leave_unless_on var)
    if(${var} AND NOT CMAKE_SYSTEM_NAME IN_LIST ${var})
        return()
    endif()
endmacro()

# Drops from the list named `var` the files that match any of the regexes.
function(cu_drop_sources var)
    set(_srcs ${${var}})
    foreach(_re ${ARGN})
        list(FILTER _srcs EXCLUDE REGEX "${_re}")
    endforeach()
    set(${var} ${_srcs} PARENT_SCOPE)
endfunction()

# One static library per layer folder of src/; sources are picked up by glob
# so that a new file needs no edit here. Sub-folders are layers of their own
# and are excluded, except the platform's own implementation folder, as are
# files named main.cpp (executables) and files matching an EXCLUDE regex.
# HEADERS names single headers of other folders the layer may include; ON
# names the systems (CMAKE_SYSTEM_NAME) the layer is built for, when not all.
function(cu_layer target dir)
    cmake_parse_arguments(L "" "" "DEPS;EXCLUDE;HEADERS;ON" ${ARGN})
    cu_leave_unless_on(L_ON)
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp"
        "${CMAKE_SOURCE_DIR}/${dir}/${CU_PLATFORM_DIR}/*.cpp")
    cu_drop_sources(srcs "/main\\.cpp$" ${L_EXCLUDE})
    if(srcs)
        add_library(${target} STATIC ${srcs})
        set(_scope PUBLIC)
    else()
        add_library(${target} INTERFACE)
        set(_scope INTERFACE)
    endif()
    target_link_libraries(${target} ${_scope} ${L_DEPS})
    if(dir MATCHES "^src/(.*)$")
        cu_include_root(${target} ${_scope} FOLDERS ${CMAKE_MATCH_1} HEADERS ${L_HEADERS}
            DEPS ${L_DEPS})
    else()
        target_include_directories(${target} ${_scope} "${CMAKE_SOURCE_DIR}/${dir}")
    endif()
endfunction()

# One GoogleTest executable per tests/ folder. Tests are listed when ctest
# runs (PRE_TEST), which keeps the build free of test-binary launches. ON
# names the systems the suite is built for, when not all; WINDOWS_EXCLUDE
# regexes leave files out of the Windows build, and WINDOWS_SERIAL runs the
# suite there alone. Each suite carries the version resource and knows the
# programs it may start; it is built after them.
function(cu_tests target dir)
    cmake_parse_arguments(T "WINDOWS_SERIAL" "" "DEPS;ENV;EXCLUDE;ON;WINDOWS_EXCLUDE" ${ARGN})
    cu_leave_unless_on(T_ON)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
    if(WIN32)
        list(APPEND T_EXCLUDE ${T_WINDOWS_EXCLUDE})
    endif()
    cu_drop_sources(srcs "/${CU_OTHER_PLATFORM_DIR}/" ${T_EXCLUDE})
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
    add_executable(${target} ${srcs} $<TARGET_OBJECTS:cu_version>)
    # Tests stand above every layer and see all of src/.
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
    target_link_libraries(${target} PRIVATE ${T_DEPS} cu_test_support GTest::gtest GTest::gmock
        GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE CU_UPDATER_EXE="$<TARGET_FILE:updater>")
    add_dependencies(${target} updater ${CU_TEST_TOOLS})
    if(TARGET updater-tls)
        # The TLS module takes the layers' symbols from the program it is
        # loaded into, as from the updater.
        set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
    endif()
    if(TARGET update-server)
        target_compile_definitions(${target} PRIVATE
            CU_SERVER_EXE="$<TARGET_FILE:update-server>")
        add_dependencies(${target} update-server)
    endif()
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        # Each program start under the emulator (Wine) costs about a second:
        # one entry per suite, which prints each failing case.
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES TIMEOUT 300)
        if(T_ENV)
            set_tests_properties(${target} PROPERTIES ENVIRONMENT "${T_ENV}")
        endif()
        if(T_WINDOWS_SERIAL)
            set_tests_properties(${target} PROPERTIES RUN_SERIAL TRUE)
        endif()
    else()
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}" TIMEOUT 300)
    endif()
endfunction()

# Small programs the tests start as real child processes: each file of
# tests/tools (and of its folder for this platform) is one, linked with the
# platform layer, built into tools/. Sets `out` to their target names.
function(cu_test_tools out)
    file(GLOB _tools CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/tools/*.cpp"
        "${CMAKE_SOURCE_DIR}/tests/tools/${CU_PLATFORM_DIR}/*.cpp")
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
