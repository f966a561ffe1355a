# A Debian package of the installation tree: `cpack -G DEB` in a build folder (or `make package`, which
# builds the package preset first). The libraries' packages come from dpkg-shlibdeps; what the programs run
# (pppd, chat) and what they drive (NetworkManager) are declared here.
set(CPACK_PACKAGE_NAME zavroconnect)
set(CPACK_PACKAGE_VENDOR "Zavro")
set(CPACK_PACKAGE_CONTACT "ZavroConnect packaging <packaging@zavroconnect.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Remote-access client for a roaming network's dial-up numbers and hotspots")
set(CPACK_PACKAGE_DESCRIPTION
    "ZavroConnect connects travelling users to the points of presence of a roaming\n\
network service: dial-up numbers (modem, ISDN, PHS) through pppd, and Wi-Fi or\n\
wired hotspots through NetworkManager with a web login at their gateways. It\n\
keeps its phonebook current from update servers, and records every attempt for\n\
the helpdesk. Includes the zavroctl command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The package's version: the product's, unless the build asks for another.
set(ZAVRO_PACKAGE_VERSION ${PROJECT_VERSION} CACHE STRING "Version of the Debian package")
set(CPACK_DEBIAN_PACKAGE_VERSION ${ZAVRO_PACKAGE_VERSION})
set(CPACK_GENERATOR DEB)
# Debug information stays in the build tree; the package carries stripped programs.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.zavroconnect.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libZavroCommon.so is the package's own, found by the programs through their run path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${ZAVRO_LIB_DESTINATION})
# The icons are SVG, drawn by Qt's SVG plug-ins, which no library link names. gzip and tar, which the updater
# runs, are Essential: every Debian system has them, and the policy forbids naming them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ppp, libqt6svg6")
# polkit lets travellers start the system-wide update (data/system).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "network-manager, polkitd, xdg-utils, gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# The files in /etc are the administrator's to change: dpkg keeps their edits across upgrades.
set(zavro_conffiles "")
if(ZAVRO_INSTALL_PPP_PEERS)
  string(APPEND zavro_conffiles "${ZAVRO_PPP_PEERS_DIR}/zavroconnect\n")
endif()
if(ZAVRO_NM_DISPATCHER_DIR MATCHES "^/etc/")
  string(APPEND zavro_conffiles "${ZAVRO_NM_DISPATCHER_DIR}/90-zavroconnect-update\n")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "")
if(NOT zavro_conffiles STREQUAL "")
  file(WRITE ${CMAKE_BINARY_DIR}/debian-control/conffiles "${zavro_conffiles}")
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-control/conffiles)
endif()

# The fhs layout: the files updates change live in ZAVRO_UPDATE_ROOT, made by postinst from the shipped
# defaults on the first installation and never touched by an upgrade; purge removes them (and the logs).
if(ZAVRO_LAYOUT STREQUAL "fhs")
  foreach(script postinst postrm)
    file(READ ${PROJECT_SOURCE_DIR}/data/debian/${script} text)
    string(REPLACE "@ZAVRO_UPDATE_ROOT@" "${ZAVRO_UPDATE_ROOT}" text "${text}")
    string(REPLACE "@ZAVRO_SHIPPED_CONFIGURATION@" "${CMAKE_INSTALL_PREFIX}/${ZAVRO_CONFIG_DESTINATION}" text "${text}")
    file(WRITE ${CMAKE_BINARY_DIR}/debian-control/${script} "${text}")
    file(CHMOD ${CMAKE_BINARY_DIR}/debian-control/${script}
         PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-control/${script})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/data/debian/${script})
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# The copyright file (machine-readable, DEP-5) and the changelog, where Debian's policy wants them.
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${ZAVRO_SHARE_DESTINATION}/doc/zavroconnect
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog ${CMAKE_BINARY_DIR}/debian-doc/changelog COPYONLY)
execute_process(COMMAND ${ZAVRO_GZIP} -9nf ${CMAKE_BINARY_DIR}/debian-doc/changelog RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "gzip changelog")
endif()
install(FILES ${CMAKE_BINARY_DIR}/debian-doc/changelog.gz DESTINATION ${ZAVRO_SHARE_DESTINATION}/doc/zavroconnect
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

include(CPack)
