# The version resource of our programs, made from the project version: on
# Windows a resource compiled by windres; elsewhere a version block in an ELF
# section, so the version reader works on our binaries as on PE files.
if(WIN32)
    enable_language(RC)
    configure_file(cmake/VersionInfo.rc.in "${CMAKE_BINARY_DIR}/VersionInfo.rc" @ONLY)
    add_library(cu_version OBJECT "${CMAKE_BINARY_DIR}/VersionInfo.rc")
else()
    add_executable(mkversionres cmake/mkversionres.cpp)
    target_link_libraries(mkversionres PRIVATE cu_lib)
    add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/VersionResource.cpp"
        COMMAND mkversionres "${CMAKE_BINARY_DIR}/VersionResource.cpp"
            ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} 0 "ClientUpdater"
        DEPENDS mkversionres VERBATIM)
    add_library(cu_version OBJECT "${CMAKE_BINARY_DIR}/VersionResource.cpp")
endif()
