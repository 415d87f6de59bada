# The project's version in every binary: a header for the programs' --version, a version
# resource for every Windows binary, SONAME and version links for the POSIX libraries.
# The source revision is taken when CMake configures; outside a git checkout it is "unknown".
set(CC_SOURCE_REVISION unknown)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty --abbrev=12
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE cc_describe OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE cc_describe_rc ERROR_QUIET)
  if(cc_describe_rc EQUAL 0 AND NOT cc_describe STREQUAL "")
    set(CC_SOURCE_REVISION ${cc_describe})
  endif()
endif()
set(CC_PRODUCT_NAME "Campus card client")

# What the key material is, for --version, the version resources and reqtran --check: a build
# with any setting at its default in effect carries public keys ("demo keys"); the
# fingerprints (cmake/keymaterial.cmake) let two builds be compared without showing a key.
get_property(cc_version_default_keys GLOBAL PROPERTY CC_DEFAULT_KEY_SETTINGS)
get_property(cc_version_prints GLOBAL PROPERTY CC_KEY_FINGERPRINTS)
string(REPLACE ";" " " CC_KEY_FINGERPRINTS "${cc_version_prints}")
string(REGEX REPLACE ".*all=([0-9A-F]+).*" "\\1" CC_KEY_FINGERPRINT_ALL "${CC_KEY_FINGERPRINTS}")
string(REPLACE ";" " " CC_DEFAULT_KEY_SETTINGS "${cc_version_default_keys}")
if(cc_version_default_keys)
  set(CC_DEMO_KEYS 1)
  set(CC_KEY_NOTE "demo keys")
  set(CC_RC_KEYS "demo keys: built with the publicly known default key material, not for a site; key fingerprint ${CC_KEY_FINGERPRINT_ALL}")
else()
  set(CC_DEMO_KEYS 0)
  set(CC_KEY_NOTE "key fingerprint ${CC_KEY_FINGERPRINT_ALL}")
  set(CC_RC_KEYS "${CC_KEY_NOTE}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/cc_version.h.in ${CMAKE_BINARY_DIR}/generated/version/cc_version.h @ONLY)
add_library(cc_version INTERFACE)
target_include_directories(cc_version INTERFACE ${CMAKE_BINARY_DIR}/generated/version)

# cc_version_info(target "file description"): the version resource of a Windows binary, or
# the SONAME and version links of a POSIX shared library. Stand-ins for outside libraries keep
# their plain names on POSIX: the vendor's library that replaces them carries no SONAME of ours.
function(cc_version_info target description)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(WIN32)
    if(type STREQUAL "EXECUTABLE")
      set(CC_RC_FILE_TYPE VFT_APP)
      set(CC_RC_ORIGINAL_NAME "${name}.exe")
    else()
      set(CC_RC_FILE_TYPE VFT_DLL)
      set(CC_RC_ORIGINAL_NAME "${name}.dll")
    endif()
    set(CC_RC_DESCRIPTION "${description}")
    set(rc ${CMAKE_BINARY_DIR}/generated/version/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
  elseif(type STREQUAL "SHARED_LIBRARY" AND NOT ARGN STREQUAL "NO_SONAME")
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
endfunction()
