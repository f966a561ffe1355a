# cmake --install: the staged tree under CMAKE_INSTALL_PREFIX in the layout ZAVRO_LAYOUT names
# (cmake/ZavroStage.cmake). In the fhs layout Configuration/ is the shipped default, which the package's
# postinst copies to ZAVRO_UPDATE_ROOT on the first installation.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/demo/ DESTINATION ${ZAVRO_CONFIG_DESTINATION})
if(EXISTS ${PROJECT_SOURCE_DIR}/data/resources)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/resources/ DESTINATION ${ZAVRO_RESOURCES_DESTINATION})
endif()

# Desktop and system integration: the launcher entry, icon, AppStream metainfo, manual pages, bash
# completion and commands in /usr/bin. With the default prefix (/opt/zavroconnect) they go where the desktop,
# man and bash look for them (/usr/share, /usr/bin); with ZAVRO_SYSTEM_INTEGRATION off they stay under the
# prefix (share/…), for an installation into a user's own folder.
if(CMAKE_INSTALL_PREFIX STREQUAL "/opt/zavroconnect" OR CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(zavro_system_integration_default ON)
else()
  set(zavro_system_integration_default OFF)
endif()
option(ZAVRO_SYSTEM_INTEGRATION "Install desktop files, manual pages and completion under /usr and link the commands into /usr/bin"
       ${zavro_system_integration_default})
if(ZAVRO_LAYOUT STREQUAL "fhs")
  set(ZAVRO_SHARE_DESTINATION ${CMAKE_INSTALL_DATADIR})
elseif(ZAVRO_SYSTEM_INTEGRATION)
  set(ZAVRO_SHARE_DESTINATION /usr/share)
else()
  set(ZAVRO_SHARE_DESTINATION share)
endif()


# The dial-up peers file: a template in SharedSupport/ppp; with the system integration (the package, or a root
# install into /opt) or ZAVRO_INSTALL_PPP_PEERS also as /etc/ppp/peers/zavroconnect, where pppd reads it (see
# src/platform/PppFiles.h).
option(ZAVRO_INSTALL_PPP_PEERS "Install the pppd peers file into ZAVRO_PPP_PEERS_DIR" OFF)
if(ZAVRO_SYSTEM_INTEGRATION)
  set(ZAVRO_INSTALL_PPP_PEERS ON)
endif()
set(ZAVRO_PPP_PEERS_DIR "/etc/ppp/peers" CACHE PATH "Where pppd reads its peers files")
install(FILES ${PROJECT_SOURCE_DIR}/data/ppp/zavroconnect DESTINATION ${ZAVRO_PPP_TEMPLATE_DESTINATION}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(ZAVRO_INSTALL_PPP_PEERS)
  install(FILES ${PROJECT_SOURCE_DIR}/data/ppp/zavroconnect DESTINATION ${ZAVRO_PPP_PEERS_DIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

set(zavro_generated ${CMAKE_BINARY_DIR}/install-files)
# The sources name the paths of the default relocatable tree (/opt/zavroconnect/...); the copies name the
# installed ones.
function(zavro_configured_copy source target)
  file(READ ${source} text)
  string(REPLACE "@ZAVRO_VERSION@" "${PROJECT_VERSION}" text "${text}")
  string(REPLACE "/opt/zavroconnect/bin/" "${CMAKE_INSTALL_PREFIX}/${ZAVRO_BIN_DESTINATION}/" text "${text}")
  string(REPLACE "/opt/zavroconnect/SharedSupport/ppp/" "${CMAKE_INSTALL_PREFIX}/${ZAVRO_PPP_TEMPLATE_DESTINATION}/" text "${text}")
  string(REPLACE "/opt/zavroconnect/SharedSupport/" "${CMAKE_INSTALL_PREFIX}/${ZAVRO_HELPER_DESTINATION}/" text "${text}")
  string(REPLACE "/opt/zavroconnect/PlugIns/" "${CMAKE_INSTALL_PREFIX}/${ZAVRO_PLUGIN_DESTINATION}/" text "${text}")
  string(REPLACE "/opt/zavroconnect/Resources/" "${CMAKE_INSTALL_PREFIX}/${ZAVRO_RESOURCES_DESTINATION}/" text "${text}")
  # What is left names the installation directory: the files updates change.
  string(REPLACE "/opt/zavroconnect" "${ZAVRO_UPDATE_ROOT}" text "${text}")
  file(WRITE ${zavro_generated}/${target} "${text}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

# Manual pages go compressed (gzip -n: no name or date, so that two builds give the same bytes).
find_program(ZAVRO_GZIP gzip REQUIRED)
foreach(page zavroctl.1 thruput.1 netconfig.8 updater.8 ZavroConnect.1)
  zavro_configured_copy(${PROJECT_SOURCE_DIR}/data/man/${page} man/${page})
  string(REGEX MATCH "[0-9]$" section ${page})
  execute_process(COMMAND ${ZAVRO_GZIP} -9nf ${zavro_generated}/man/${page} RESULT_VARIABLE zipped)
  if(NOT zipped EQUAL 0)
    message(FATAL_ERROR "gzip ${page}")
  endif()
  install(FILES ${zavro_generated}/man/${page}.gz DESTINATION ${ZAVRO_SHARE_DESTINATION}/man/man${section})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/completion/zavroctl
        DESTINATION ${ZAVRO_SHARE_DESTINATION}/bash-completion/completions)

# The system-wide update: the systemd service and timer, the NetworkManager dispatcher script that starts the
# service once a connection reaches the internet, and the polkit rule that lets a local user start it. With the
# system integration they go where systemd, NetworkManager and polkit read them; otherwise under share/ for an
# administrator to copy. The units name the programs under CMAKE_INSTALL_PREFIX.
if(ZAVRO_SYSTEM_INTEGRATION)
  set(ZAVRO_SYSTEMD_UNIT_DIR /usr/lib/systemd/system)
  set(ZAVRO_NM_DISPATCHER_DIR /etc/NetworkManager/dispatcher.d)
  set(ZAVRO_POLKIT_RULES_DIR /usr/share/polkit-1/rules.d)
else()
  set(ZAVRO_SYSTEMD_UNIT_DIR share/systemd/system)
  set(ZAVRO_NM_DISPATCHER_DIR share/NetworkManager/dispatcher.d)
  set(ZAVRO_POLKIT_RULES_DIR share/polkit-1/rules.d)
endif()
foreach(unit zavroconnect-update.service zavroconnect-update.timer)
  zavro_configured_copy(${PROJECT_SOURCE_DIR}/data/system/${unit} systemd/${unit})
  install(FILES ${zavro_generated}/systemd/${unit} DESTINATION ${ZAVRO_SYSTEMD_UNIT_DIR})
endforeach()
# NetworkManager runs only root-owned scripts that nobody else may write.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/data/system/90-zavroconnect-update DESTINATION ${ZAVRO_NM_DISPATCHER_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${PROJECT_SOURCE_DIR}/data/system/50-zavroconnect-update.rules DESTINATION ${ZAVRO_POLKIT_RULES_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The file every update run of the installation locks (see src/update/UpdateRunLock.h); shipped so that a run
# by a user who cannot write the configuration folder can still open it. In the fhs layout the package's
# postinst makes it in the installation directory.
if(ZAVRO_LAYOUT STREQUAL "relocatable")
  file(WRITE ${zavro_generated}/update.lock "")
  install(FILES ${zavro_generated}/update.lock DESTINATION Configuration RENAME .update.lock
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

set(zavro_linked_commands zavroctl thruput)
if(ZAVRO_BUILD_GUI)
  zavro_configured_copy(${PROJECT_SOURCE_DIR}/src/app/com.zavro.ZavroConnect.desktop
                        applications/com.zavro.ZavroConnect.desktop)
  if(NOT ZAVRO_SYSTEM_INTEGRATION)
    # Outside the system's search path the launcher names the program by its full path.
    file(READ ${zavro_generated}/applications/com.zavro.ZavroConnect.desktop text)
    string(REPLACE "Exec=ZavroConnect" "Exec=${CMAKE_INSTALL_PREFIX}/${ZAVRO_BIN_DESTINATION}/ZavroConnect" text "${text}")
    file(WRITE ${zavro_generated}/applications/com.zavro.ZavroConnect.desktop "${text}")
  endif()
  zavro_configured_copy(${PROJECT_SOURCE_DIR}/data/metainfo/com.zavro.zavroconnect.metainfo.xml
                        metainfo/com.zavro.zavroconnect.metainfo.xml)
  install(FILES ${zavro_generated}/applications/com.zavro.ZavroConnect.desktop
          DESTINATION ${ZAVRO_SHARE_DESTINATION}/applications)
  install(FILES ${zavro_generated}/metainfo/com.zavro.zavroconnect.metainfo.xml
          DESTINATION ${ZAVRO_SHARE_DESTINATION}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/src/app/com.zavro.ZavroConnect.svg
          DESTINATION ${ZAVRO_SHARE_DESTINATION}/icons/hicolor/scalable/apps)
  # PNG renderings beside the SVG, for menus and software centres that want bitmaps (committed, made from
  # the SVG with scripts/render-icons).
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/data/icons/${size}x${size}/com.zavro.ZavroConnect.png
            DESTINATION ${ZAVRO_SHARE_DESTINATION}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  list(APPEND zavro_linked_commands ZavroConnect)
endif()

if(ZAVRO_SYSTEM_INTEGRATION AND ZAVRO_LAYOUT STREQUAL "relocatable")
  # The programs find their installation through /proc/self/exe, which names the link's target.
  foreach(command ${zavro_linked_commands})
    install(CODE "
      set(link \"\$ENV{DESTDIR}/usr/bin/${command}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/bin\")
      file(CREATE_LINK \"${CMAKE_INSTALL_PREFIX}/bin/${command}\" \"\${link}\" SYMBOLIC)
      message(STATUS \"Installing: \${link} -> ${CMAKE_INSTALL_PREFIX}/bin/${command}\")")
  endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/ZavroPackage.cmake)
