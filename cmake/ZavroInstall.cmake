# cmake --install: the same tree as the stage, under CMAKE_INSTALL_PREFIX.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/demo/ DESTINATION Configuration)
if(EXISTS ${PROJECT_SOURCE_DIR}/data/resources)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/resources/ DESTINATION Resources)
endif()

# The dial-up peers file: a template in SharedSupport/ppp; with ZAVRO_INSTALL_PPP_PEERS (as root) also as
# /etc/ppp/peers/zavroconnect, where pppd reads it (see src/platform/PppFiles.h).
option(ZAVRO_INSTALL_PPP_PEERS "Install the pppd peers file into ZAVRO_PPP_PEERS_DIR" OFF)
set(ZAVRO_PPP_PEERS_DIR "/etc/ppp/peers" CACHE PATH "Where pppd reads its peers files")
install(FILES ${PROJECT_SOURCE_DIR}/data/ppp/zavroconnect DESTINATION SharedSupport/ppp
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(ZAVRO_INSTALL_PPP_PEERS)
  install(FILES ${PROJECT_SOURCE_DIR}/data/ppp/zavroconnect DESTINATION ${ZAVRO_PPP_PEERS_DIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
