# A Debian package of the installation tree: `cpack -G DEB` in a build folder (or `make package`, which
# builds the release preset first). The libraries' packages come from dpkg-shlibdeps; what the programs run
# (pppd, chat) and what they drive (NetworkManager) are declared here.
set(CPACK_PACKAGE_NAME zavroconnect)
set(CPACK_PACKAGE_VENDOR "Zavro")
set(CPACK_PACKAGE_CONTACT "ZavroConnect packaging <packaging@zavroconnect.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Remote-access client for a roaming network's dial-up numbers and hotspots")
set(CPACK_PACKAGE_DESCRIPTION
    "ZavroConnect connects travelling users to the points of presence of a roaming network service:\n\
dial-up numbers (modem, ISDN, PHS) through pppd, and Wi-Fi or wired hotspots through NetworkManager\n\
with a web login at the hotspot's gateway. It keeps its phonebook current from update servers,\n\
and records every attempt for the helpdesk. Includes the zavroctl command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
# Debug information stays in the build tree; the package carries stripped programs.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.zavroconnect.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libZavroCommon.so is the package's own, found next to the programs through their run path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/lib)
# The icons are SVG, drawn by Qt's SVG plug-ins, which no library link names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ppp, gzip, tar, libqt6svg6")
# polkit lets travellers start the system-wide update (data/system).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "network-manager, polkitd | policykit-1, xdg-utils, gnome-keyring | kwalletmanager")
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
if(NOT zavro_conffiles STREQUAL "")
  file(WRITE ${CMAKE_BINARY_DIR}/debian-control/conffiles "${zavro_conffiles}")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-control/conffiles)
endif()

include(CPack)
