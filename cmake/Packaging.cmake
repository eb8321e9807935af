# Install rules and the Debian packages: "clientupdater" (updater) and
# "clientupdater-server" (update-server as a system service). Linux only;
# scripts/package makes the packages from a release build.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

include(GNUInstallDirs)

set(_pkg_client clientupdater)
set(_pkg_server clientupdater-server)
# Packages are made with the prefix /usr, which puts these in /etc and /var.
set(_pkg_etc "${CMAKE_INSTALL_FULL_SYSCONFDIR}/clientupdater")
set(_pkg_release "${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/lib/clientupdater/release")

install(TARGETS updater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT updater)
# The Qt front end, which the program loads only when it shows a window, and
# the TLS module, loaded on the first https request; the program looks for
# them in this folder (CU_MODULE_DIR of a build without tests).
foreach(_module updater-qt updater-tls)
    if(TARGET ${_module})
        install(TARGETS ${_module} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/clientupdater
            COMPONENT updater)
    endif()
endforeach()
install(TARGETS update-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
# The demonstration servintf.dll stays out: it only carries tasks to
# update-server for tests and the demo; a site's client brings its own.

foreach(_c updater server)
    set(_pkg ${_pkg_client})
    if(_c STREQUAL "server")
        set(_pkg ${_pkg_server})
    endif()
    install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_pkg} COMPONENT ${_c})
endforeach()

# Manual pages from the programs' own --help, made when installing so that
# ordinary builds never run the programs.
find_program(HELP2MAN_PROGRAM help2man)
if(HELP2MAN_PROGRAM)
    set(_man_dir "${CMAKE_BINARY_DIR}/man")
    foreach(_prog_comp "updater|updater|keep a client's program folder up to date"
                       "update-server|server|publish a client release to updaters over HTTP")
        string(REPLACE "|" ";" _parts "${_prog_comp}")
        list(GET _parts 0 _prog)
        list(GET _parts 1 _comp)
        list(GET _parts 2 _what)
        set(_include "--include=${CMAKE_SOURCE_DIR}/packaging/${_prog}.h2m")
        install(CODE "
            file(MAKE_DIRECTORY \"${_man_dir}\")
            execute_process(
                COMMAND \"${HELP2MAN_PROGRAM}\" --no-info --no-discard-stderr \"${_include}\"
                    --version-string=${PROJECT_VERSION} \"--name=${_what}\"
                    \"--output=${_man_dir}/${_prog}.1\" \"$<TARGET_FILE:${_prog}>\"
                RESULT_VARIABLE _rc)
            if(NOT _rc EQUAL 0)
                message(FATAL_ERROR \"help2man failed for ${_prog}\")
            endif()
            execute_process(COMMAND gzip -9nf \"${_man_dir}/${_prog}.1\" RESULT_VARIABLE _rc)
            if(NOT _rc EQUAL 0)
                message(FATAL_ERROR \"gzip failed for ${_prog}.1\")
            endif()"
            COMPONENT ${_comp})
        install(FILES "${_man_dir}/${_prog}.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${_comp})
    endforeach()
else()
    message(STATUS "help2man not found: no manual pages are installed")
endif()

# The service: its unit, its settings (a conffile, kept on removal), and an
# empty release folder that the shipped settings name.
configure_file(packaging/clientupdater-server.service.in
    "${CMAKE_BINARY_DIR}/packaging/clientupdater-server.service" @ONLY)
configure_file(packaging/update-server.conf.in
    "${CMAKE_BINARY_DIR}/packaging/update-server.conf" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/clientupdater-server.service"
    DESTINATION lib/systemd/system COMPONENT server)
install(FILES "${CMAKE_BINARY_DIR}/packaging/update-server.conf" DESTINATION ${_pkg_etc}
    COMPONENT server)
install(DIRECTORY DESTINATION ${_pkg_release} COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${_pkg_client})
set(CPACK_PACKAGE_VENDOR "ClientUpdater developers")
set(CPACK_PACKAGE_CONTACT "ClientUpdater developers <clientupdater@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Staged below DESTDIR, so that /etc and /var land in the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL updater server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Stripped programs; their debug symbols go to -dbgsym packages.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_UPDATER_PACKAGE_NAME ${_pkg_client})
set(CPACK_DEBIAN_UPDATER_DESCRIPTION "keeps a client's program folder up to date
 updater brings the program folder of a business application's desktop
 client up to date from a shared folder or from the application server,
 inside an update transaction that commits or rolls back as a whole, and
 starts the client again.")
# The standard buttons' Russian texts come from Qt's translations.
set(CPACK_DEBIAN_UPDATER_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# libcurl is loaded by name when the "WINHTTP" back end is chosen, and
# GSS-API when a proxy asks for Kerberos sign-on, so the package scan of
# linked libraries sees neither; libdeflate sums the program folder.
set(CPACK_DEBIAN_UPDATER_PACKAGE_DEPENDS "libcurl4, libgssapi-krb5-2, libkrb5-3, libdeflate0")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME ${_pkg_server})
set(CPACK_DEBIAN_SERVER_DESCRIPTION "publishes a client release to updaters over HTTP
 update-server is a small application server that publishes a release
 folder of a desktop client to updaters over HTTP or HTTPS. The package runs
 it as the system service clientupdater-server, configured in
 /etc/clientupdater/update-server.conf.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${CMAKE_SOURCE_DIR}/packaging/server/conffiles;${CMAKE_SOURCE_DIR}/packaging/server/postinst;${CMAKE_SOURCE_DIR}/packaging/server/prerm;${CMAKE_SOURCE_DIR}/packaging/server/postrm")

include(CPack)
