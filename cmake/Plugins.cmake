# Plug-in libraries, loaded by path: the server-interface library of tests
# and demonstrations, and two small ones that need nothing but our plug-in
# headers. Only their entry points are exported (platform/PluginExport.h).
function(cu_plugin target output)
    add_library(${target} SHARED ${ARGN})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output} PREFIX "" SUFFIX ".dll"
        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/plugins"
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/plugins"
        ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/plugins/lib")
    if(WIN32)
        # The run-time libraries go inside the DLL, as they do in our
        # programs, so a plug-in needs nothing beside it.
        target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    else()
        set_target_properties(${target} PROPERTIES
            CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
        target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic)
    endif()
endfunction()

# Builds the plug-ins and makes the given test programs wait for them.
function(cu_plugins)
    file(GLOB _servintf_srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/servintf/*.cpp")
    cu_plugin(servintf servintf ${_servintf_srcs})
    target_link_libraries(servintf PRIVATE cu_transport)
    cu_include_root(servintf PRIVATE FOLDERS servintf DEPS cu_transport)
    if(CU_TESTS)
        cu_plugin(other_plugin otherlib tests/plugins/OtherPlugin.cpp)
        cu_plugin(bare_plugin bare tests/plugins/BarePlugin.cpp)
        # Test plug-ins stand above every layer, as the tests do.
        target_include_directories(other_plugin PRIVATE "${CMAKE_SOURCE_DIR}/src")
        target_include_directories(bare_plugin PRIVATE "${CMAKE_SOURCE_DIR}/src")
        foreach(_t ${ARGN})
            if(TARGET ${_t})
                add_dependencies(${_t} servintf other_plugin bare_plugin)
            endif()
        endforeach()
    endif()
endfunction()
