# Warnings, sanitizers and the helper that registers a folder's object library in ZavroCommon.

add_library(zavro_build_flags INTERFACE)
add_library(Zavro::BuildFlags ALIAS zavro_build_flags)
target_compile_options(zavro_build_flags INTERFACE -Wall -Wextra -Wpedantic)
# The product version, for the tools' --version.
target_compile_definitions(zavro_build_flags INTERFACE ZAVRO_VERSION="${PROJECT_VERSION}")
if(ZAVRO_WERROR)
  target_compile_options(zavro_build_flags INTERFACE -Werror)
endif()

# The distribution's build flags (dpkg-buildflags with every hardening feature: stack protector strong,
# _FORTIFY_SOURCE, PIE, full RELRO with BIND_NOW), for the release and package builds. The sanitizer builds
# cannot use them all (FORTIFY and ASan's interceptors do not mix), so they stay off there.
option(ZAVRO_DISTRIBUTION_FLAGS "Compile and link with the flags of dpkg-buildflags, all hardening on" OFF)
if(ZAVRO_DISTRIBUTION_FLAGS)
  find_program(ZAVRO_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${ZAVRO_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE zavro_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  string(APPEND CMAKE_C_FLAGS " ${zavro_CPPFLAGS} ${zavro_CFLAGS}")
  string(APPEND CMAKE_CXX_FLAGS " ${zavro_CPPFLAGS} ${zavro_CXXFLAGS}")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${zavro_LDFLAGS}")
  endforeach()
  # Programs are position-independent executables, linked as such.
  include(CheckPIESupported)
  check_pie_supported()
  message(STATUS "Distribution build flags: ${zavro_CPPFLAGS} ${zavro_CXXFLAGS} | ${zavro_LDFLAGS}")
endif()

if(ZAVRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZAVRO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(ZAVRO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZAVRO_FUZZ needs clang (use the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

set(ZAVRO_SRC_DIR ${PROJECT_SOURCE_DIR}/src)

# zavro_common_part(<target> <alias> USES <folder> ... SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Declares one folder's object library; src/CMakeLists.txt links every part into ZavroCommon. USES names the
# lower folders whose headers it includes (their object libraries' usage requirements come along).
function(zavro_common_part target alias)
  cmake_parse_arguments(ARG "" "" "USES;SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  zavro_uses(${ARG_USES})
  set(used_targets "")
  foreach(used ${ARG_USES})
    list(APPEND used_targets ${ZAVRO_PART_TARGET_${used}})
  endforeach()
  add_library(${target} OBJECT ${ARG_SOURCES})
  add_library(${alias} ALIAS ${target})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${ZAVRO_SRC_DIR}>)
  target_link_libraries(${target} PUBLIC ${used_targets} ${ARG_PUBLIC_LIBS} PRIVATE zavro_build_flags ${ARG_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZAVRO_COMMON_PARTS ${target})
endfunction()

# The layers, from the bottom up. A folder uses only folders of lower layers; folders of one layer never
# use each other. Each folder declares the folders it uses (zavro_uses, or USES of zavro_common_part), the
# configure step refuses a use that points sideways or up, and the layering test checks every include
# against the declarations (scripts/check-layers over ${CMAKE_BINARY_DIR}/layers.txt).
set(ZAVRO_LAYERS
  "runtime"
  "common"
  "platform"
  "settings net"
  "phonebook sqm"
  "auth"
  "engine update plugins"
  "app tools")
set_property(GLOBAL PROPERTY ZAVRO_LAYER_USES "")

# The layer number of a folder: src/<x> by x, tools/<x> as "tools", plugins/<x> as "plugins".
function(zavro_layer_rank name out)
  set(rank 0)
  foreach(layer ${ZAVRO_LAYERS})
    string(REPLACE " " ";" members "${layer}")
    if(name IN_LIST members)
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  message(FATAL_ERROR "'${name}' is in no layer of ZAVRO_LAYERS")
endfunction()

# zavro_uses(<folder> ...): the folders the current source folder's code includes.
function(zavro_uses)
  file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX MATCH "^(src|tools|plugins)/([^/]+)$" matched "${here}")
  if(NOT matched)
    message(FATAL_ERROR "zavro_uses() belongs in a folder of src/, tools/ or plugins/, not ${here}")
  endif()
  if(CMAKE_MATCH_1 STREQUAL "src")
    set(self ${CMAKE_MATCH_2})
  else()
    set(self ${CMAKE_MATCH_1})
  endif()
  zavro_layer_rank(${self} own)
  foreach(used ${ARGN})
    zavro_layer_rank(${used} rank)
    if(NOT rank LESS own)
      message(FATAL_ERROR "${here} may not use ${used}: dependencies point down (see ZAVRO_LAYERS)")
    endif()
  endforeach()
  string(REPLACE ";" " " uses "${ARGN}")
  set_property(GLOBAL APPEND PROPERTY ZAVRO_LAYER_USES "${here}: ${uses}")
endfunction()

# The object library of each lower folder, by folder name.
set(ZAVRO_PART_TARGET_runtime Zavro::Runtime)
set(ZAVRO_PART_TARGET_common Zavro::CommonCore)
set(ZAVRO_PART_TARGET_platform Zavro::Platform)
set(ZAVRO_PART_TARGET_settings Zavro::Settings)
set(ZAVRO_PART_TARGET_net Zavro::Net)
set(ZAVRO_PART_TARGET_phonebook Zavro::Phonebook)
set(ZAVRO_PART_TARGET_sqm Zavro::Sqm)
set(ZAVRO_PART_TARGET_auth Zavro::Auth)

# Writes the declared uses for the layering test.
function(zavro_write_layers)
  get_property(entries GLOBAL PROPERTY ZAVRO_LAYER_USES)
  string(REPLACE ";" "\n" text "${entries}")
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${text}\n")
endfunction()
