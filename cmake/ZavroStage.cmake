# The staged install tree (build/<preset>/stage): bin, lib, PlugIns, SharedSupport, Configuration, Resources.

set(ZAVRO_STAGE_DIR ${CMAKE_BINARY_DIR}/stage)
set(ZAVRO_STAGE_BIN ${ZAVRO_STAGE_DIR}/bin)
set(ZAVRO_STAGE_LIB ${ZAVRO_STAGE_DIR}/lib)
set(ZAVRO_STAGE_PLUGINS ${ZAVRO_STAGE_DIR}/PlugIns)
set(ZAVRO_STAGE_SHARED_SUPPORT ${ZAVRO_STAGE_DIR}/SharedSupport)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${ZAVRO_STAGE_BIN})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${ZAVRO_STAGE_LIB})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/archive)

# Staged and installed binaries find libZavroCommon.so through a run path relative to themselves, wherever
# the tree is moved (the staged tree always has the relocatable shape).
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# The installed layout. relocatable: one tree (bin, lib, PlugIns, SharedSupport, Configuration, Resources),
# by default /opt/zavroconnect, movable as a whole (a tarball). fhs: the layout of a distribution's package,
# by default under /usr: programs in bin/, helpers in libexec/zavroconnect, the library and plug-ins in
# <libdir>/zavroconnect, resources and the shipped configuration in share/zavroconnect, and the files updates
# change in /var/lib/zavroconnect (see installationPathsFor in src/runtime/Environment.h, which must agree).
set(ZAVRO_LAYOUT relocatable CACHE STRING "Installation layout: relocatable (one movable tree) or fhs (/usr and /var/lib)")
set_property(CACHE ZAVRO_LAYOUT PROPERTY STRINGS relocatable fhs)
if(NOT ZAVRO_LAYOUT MATCHES "^(relocatable|fhs)$")
  message(FATAL_ERROR "ZAVRO_LAYOUT must be relocatable or fhs, not '${ZAVRO_LAYOUT}'")
endif()
if(NOT DEFINED CMAKE_INSTALL_PREFIX OR CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  if(ZAVRO_LAYOUT STREQUAL "fhs")
    set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Installation prefix" FORCE)
  else()
    set(CMAKE_INSTALL_PREFIX /opt/zavroconnect CACHE PATH "Installation prefix" FORCE)
  endif()
endif()
include(GNUInstallDirs)

# Where each kind of file is installed, relative to the prefix, and the run paths that find the library.
if(ZAVRO_LAYOUT STREQUAL "fhs")
  set(ZAVRO_BIN_DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(ZAVRO_HELPER_DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zavroconnect)
  set(ZAVRO_LIB_DESTINATION ${CMAKE_INSTALL_LIBDIR}/zavroconnect)
  set(ZAVRO_PLUGIN_DESTINATION ${ZAVRO_LIB_DESTINATION}/plugins)
  set(ZAVRO_RESOURCES_DESTINATION ${CMAKE_INSTALL_DATADIR}/zavroconnect/Resources)
  set(ZAVRO_CONFIG_DESTINATION ${CMAKE_INSTALL_DATADIR}/zavroconnect/Configuration)
  set(ZAVRO_PPP_TEMPLATE_DESTINATION ${CMAKE_INSTALL_DATADIR}/zavroconnect/ppp)
  file(RELATIVE_PATH zavro_bin_to_lib /${ZAVRO_BIN_DESTINATION} /${ZAVRO_LIB_DESTINATION})
  file(RELATIVE_PATH zavro_helper_to_lib /${ZAVRO_HELPER_DESTINATION} /${ZAVRO_LIB_DESTINATION})
  set(ZAVRO_BIN_INSTALL_RPATH "$ORIGIN/${zavro_bin_to_lib}")
  set(ZAVRO_HELPER_INSTALL_RPATH "$ORIGIN/${zavro_helper_to_lib}")
  set(ZAVRO_PLUGIN_INSTALL_RPATH "$ORIGIN/..")
  # The files updates change: the state folder of the distribution's prefix, or var/ inside any other.
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
    set(ZAVRO_UPDATE_ROOT /var/lib/zavroconnect)
  else()
    set(ZAVRO_UPDATE_ROOT ${CMAKE_INSTALL_PREFIX}/var/lib/zavroconnect)
  endif()
else()
  set(ZAVRO_BIN_DESTINATION bin)
  set(ZAVRO_HELPER_DESTINATION SharedSupport)
  set(ZAVRO_LIB_DESTINATION lib)
  set(ZAVRO_PLUGIN_DESTINATION PlugIns)
  set(ZAVRO_RESOURCES_DESTINATION Resources)
  set(ZAVRO_CONFIG_DESTINATION Configuration)
  set(ZAVRO_PPP_TEMPLATE_DESTINATION SharedSupport/ppp)
  set(ZAVRO_BIN_INSTALL_RPATH "$ORIGIN/../lib")
  set(ZAVRO_HELPER_INSTALL_RPATH "$ORIGIN/../lib")
  set(ZAVRO_PLUGIN_INSTALL_RPATH "$ORIGIN/../lib")
  set(ZAVRO_UPDATE_ROOT ${CMAKE_INSTALL_PREFIX})
endif()
set(CMAKE_INSTALL_RPATH "${ZAVRO_BIN_INSTALL_RPATH}")

# zavro_shared_support_tool(<target>): a helper program, in SharedSupport/ (libexec/zavroconnect) instead of bin/.
function(zavro_shared_support_tool target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ZAVRO_STAGE_SHARED_SUPPORT}
    BUILD_RPATH "$ORIGIN/../lib"
    INSTALL_RPATH "${ZAVRO_HELPER_INSTALL_RPATH}")
  install(TARGETS ${target} RUNTIME DESTINATION ${ZAVRO_HELPER_DESTINATION})
endfunction()

# zavro_bin_tool(<target>): a program in bin/.
function(zavro_bin_tool target)
  set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN/../lib" INSTALL_RPATH "${ZAVRO_BIN_INSTALL_RPATH}")
  install(TARGETS ${target} RUNTIME DESTINATION ${ZAVRO_BIN_DESTINATION})
endfunction()

# zavro_plugin(<target>): a dlopen'ed MODULE in PlugIns/ without the "lib" prefix.
function(zavro_plugin target)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${ZAVRO_STAGE_PLUGINS}
    BUILD_RPATH "$ORIGIN/../lib"
    INSTALL_RPATH "${ZAVRO_PLUGIN_INSTALL_RPATH}")
  install(TARGETS ${target} LIBRARY DESTINATION ${ZAVRO_PLUGIN_DESTINATION})
  # The loader refuses a plug-in or folder others may write: a build under a group-writable umask must
  # not stage plug-ins its own program then refuses.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND chmod go-w $<TARGET_FILE:${target}> ${ZAVRO_STAGE_PLUGINS}
    VERBATIM)
endfunction()
