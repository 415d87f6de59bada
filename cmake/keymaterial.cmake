# Key material of the whole system. A site sets these once (cmake -D...) and every component
# built together interworks, the stand-in data service included. No source file holds a key.
#
# Run as a script, the same checks without a build:
#   cmake [-DNAME=VALUE ...] -DCC_KEY_REPORT=FILE [-DCC_KEY_PRINTS=FILE2 -DCC_KEYPRINT_DIR=DIR]
#         -P cmake/keymaterial.cmake
# stops on a value of the wrong form and writes into FILE the names of the settings that are
# the defaults in effect, and into FILE2 their fingerprints (the program that makes them is
# built in DIR); scripts/release.sh runs it before it builds anything.
# With CC_KEYS_FROM_ENV set, a value in the environment as CC_KEY_<NAME> replaces the
# setting's: release.sh --keys hands over a file's values that way, off every command line.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)  # the project's policies
endif()

# What a value comes to in the code, as a text, so that two spellings that the code reads
# the same way compare equal:
#  - DES ignores the low (parity) bit of every key byte. OZMIC_STATIC_DES_KEY and
#    OZMIC_SHORT_STRING_SEED key DES with their characters as they are (so the seed's case
#    counts); OZMIC_PASSWORD_KEY is hex for its key bytes, read in either case;
#    OZMIC_PASSWORD_CODE_KEY is folded to them, byte i being character i OR character i + 8.
#  - OZMIC_DATE_MIX_CODE is ANDed with the date's digits (YYYYMMDD): a bit that no date puts
#    under it never counts. The dates are those from 2000-01-01 to 2099-12-31: the year's
#    first digits are 2 and 0, a month's first digit 0 or 1, a day's 0 to 3.
#  - Every other setting is used as written.
function(cc_key_effect name value out)
  string(HEX "${value}" hex)
  if(name STREQUAL "OZMIC_PASSWORD_KEY")
    string(TOLOWER "${value}" hex)
  endif()
  # The bits of each key byte that count.
  set(des8 0xFE 0xFE 0xFE 0xFE 0xFE 0xFE 0xFE 0xFE)
  if(name MATCHES "^(OZMIC_STATIC_DES_KEY|OZMIC_PASSWORD_KEY|OZMIC_PASSWORD_CODE_KEY)$")
    set(keep ${des8})
  elseif(name STREQUAL "OZMIC_SHORT_STRING_SEED")
    set(keep ${des8} ${des8})
  elseif(name STREQUAL "OZMIC_DATE_MIX_CODE")
    set(keep 0x02 0x00 0x0F 0x0F 0x01 0x0F 0x03 0x0F)
  else()
    set(${out} "${value}" PARENT_SCOPE)
    return()
  endif()
  set(effect "")
  set(i 0)
  foreach(mask ${keep})
    math(EXPR at "2 * ${i}")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    set(byte "0x${byte}")
    if(name STREQUAL "OZMIC_PASSWORD_CODE_KEY")
      math(EXPR at "2 * (${i} + 8)")
      string(SUBSTRING "${hex}" ${at} 2 other)
      math(EXPR byte "${byte} | 0x${other}")
    endif()
    math(EXPR byte "${byte} & ${mask}")
    string(APPEND effect "${byte}.")
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} "${effect}" PARENT_SCOPE)
endfunction()

function(cc_key_setting name default regex form help)
  if(CC_KEYS_FROM_ENV AND DEFINED ENV{CC_KEY_${name}})
    set(value "$ENV{CC_KEY_${name}}")
    if(NOT CMAKE_SCRIPT_MODE_FILE)
      set(${name} "${value}" CACHE STRING "${help} (${form})" FORCE)
    endif()
  elseif(CMAKE_SCRIPT_MODE_FILE)
    set(value "${default}")
    if(DEFINED ${name})
      set(value "${${name}}")
    endif()
  else()
    set(${name} "${default}" CACHE STRING "${help} (${form})")
    set(value "${${name}}")
  endif()
  # The value itself is never shown: the message may land in a log.
  if(NOT "${value}" MATCHES "${regex}")
    string(LENGTH "${value}" length)
    message(FATAL_ERROR "${name} must be ${form}; the value given (${length} characters) is not")
  endif()
  cc_key_effect(${name} "${value}" effect)
  cc_key_effect(${name} "${default}" default_effect)
  if(effect STREQUAL default_effect)
    set_property(GLOBAL APPEND PROPERTY CC_DEFAULT_KEY_SETTINGS ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY CC_KEY_SETTINGS ${name})
  set(CC_KEY_DEFAULT_${name} "${default}" PARENT_SCOPE)
  set(CC_KEY_VALUE_${name} "${value}" PARENT_SCOPE)  # for the fingerprints; unset after them
endfunction()

# The fingerprints of the settings in effect (tools/keyprint/fingerprint.h says how they are
# made), as a list of NAME=XXXXXX and all=XXXXXX in `out`. A small program built with this
# machine's own C++ compiler into `folder` (again when its sources change) makes them, also
# in a cross build; the values reach it through the environment, never a command line.
function(cc_key_fingerprints folder out)
  set(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..)
  set(sources ${root}/tools/keyprint/keyprint.cpp ${root}/tools/keyprint/fingerprint.cpp ${root}/ozmic/deskey.cpp)
  set(tool ${folder}/keyprint)
  set(stale FALSE)
  foreach(f ${sources} ${root}/tools/keyprint/fingerprint.h ${root}/ozmic/deskey.h ${root}/ozmic/format/hexform.h
            ${root}/platform/securewipe.h)
    if(NOT EXISTS ${tool} OR "${f}" IS_NEWER_THAN "${tool}")
      set(stale TRUE)
    endif()
  endforeach()
  if(stale)
    find_program(CC_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH
                 DOC "This machine's C++ compiler, for the key fingerprint program")
    if(NOT CC_HOST_CXX)
      message(FATAL_ERROR "the key fingerprints need a C++ compiler of this machine (c++, g++ or clang++)")
    endif()
    file(MAKE_DIRECTORY ${folder})
    # Built aside and moved in: two runs at once never use a half-written program.
    string(RANDOM LENGTH 8 part)
    execute_process(COMMAND ${CC_HOST_CXX} -std=c++20 -O2 -I${root}/tools/keyprint -I${root}/ozmic
                            -I${root}/ozmic/format -I${root} -o ${tool}.${part} ${sources}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT rc EQUAL 0)
      file(REMOVE ${tool}.${part})
      message(FATAL_ERROR "the key fingerprint program does not build:\n${said}")
    endif()
    file(RENAME ${tool}.${part} ${tool})
  endif()
  get_property(names GLOBAL PROPERTY CC_KEY_SETTINGS)
  foreach(name ${names})
    set(ENV{CC_KEYPRINT_${name}} "${CC_KEY_VALUE_${name}}")
  endforeach()
  execute_process(COMMAND ${tool} RESULT_VARIABLE rc OUTPUT_VARIABLE printed ERROR_VARIABLE said)
  foreach(name ${names})
    unset(ENV{CC_KEYPRINT_${name}})
  endforeach()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the key fingerprints cannot be made: ${said}")
  endif()
  # The program's list of settings must be this file's.
  string(REGEX MATCHALL "[A-Za-z0-9_]+ [0-9A-F]+" lines "${printed}")
  set(prints "")
  set(printed_names "")
  foreach(line ${lines})
    string(REPLACE " " "=" entry "${line}")
    list(APPEND prints "${entry}")
    string(REGEX REPLACE " .*" "" printed_name "${line}")
    list(APPEND printed_names ${printed_name})
  endforeach()
  if(NOT "${printed_names}" STREQUAL "${names};all")
    message(FATAL_ERROR "tools/keyprint lists other key settings than cmake/keymaterial.cmake: ${printed_names}")
  endif()
  set(${out} "${prints}" PARENT_SCOPE)
endfunction()

cc_key_setting(OZMIC_CHECK_TEXT        "3141592653589793" "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$"
  "16 decimal digits" "Key check plaintext, MD5 key argument and photo block key string")
cc_key_setting(OZMIC_STATIC_DES_KEY    "20020516" "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$"
  "8 decimal digits" "DES key text of CreateStaticKey")
cc_key_setting(OZMIC_DATE_MIX_CODE     "36905821" "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$"
  "8 decimal digits" "Date-mixing code of CreateDynamicKey (two 4-digit halves)")
cc_key_setting(OZMIC_PASSWORD_KEY      "5A3C96E1F0B4278D" "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$"
  "16 hex digits" "Password key of the current enpassword")
cc_key_setting(OZMIC_PASSWORD_CODE_KEY "K7m2Qx9Lp4Rt8Wz1" "^[!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~]$"
  "16 printable characters other than blank and double quote" "Password-code key text")
cc_key_setting(OZMIC_PASSWORD_SUFFIX   "58" "^[0-9][0-9]$"
  "2 decimal digits" "Password suffix")
cc_key_setting(OZMIC_SHORT_STRING_SEED "9F3B7C1D5E2A4068" "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$"
  "16 hex digits" "Seed key of CsEncrypt and CsDecrypt")
cc_key_setting(QUENDA_SEED             "cAmPu5K1" "^[!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~][!#-~]$"
  "8 printable characters other than blank and double quote" "Seed of the static key of Quenda and the data service")
cc_key_setting(TOLVIX_CARD_KEY_A       "20481024" "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$"
  "8 decimal digits" "Default first card-access key of Tolvix")
cc_key_setting(TOLVIX_CARD_KEY_B       "3141592627182818" "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$"
  "16 decimal digits" "Default second card-access key of Tolvix")

# Which settings are still the defaults in effect (names only), for the release command,
# which packages a build made with them only as a demonstration.
get_property(cc_default_keys GLOBAL PROPERTY CC_DEFAULT_KEY_SETTINGS)
string(REPLACE ";" " " cc_default_keys "${cc_default_keys}")
get_property(cc_key_names GLOBAL PROPERTY CC_KEY_SETTINGS)
if(CMAKE_SCRIPT_MODE_FILE)
  if(CC_KEY_REPORT)
    file(WRITE "${CC_KEY_REPORT}" "${cc_default_keys}\n")
  endif()
  if(CC_KEY_PRINTS)
    if(NOT CC_KEYPRINT_DIR)
      message(FATAL_ERROR "CC_KEY_PRINTS needs CC_KEYPRINT_DIR, the folder of the fingerprint program")
    endif()
    cc_key_fingerprints("${CC_KEYPRINT_DIR}" prints)
    string(REPLACE ";" "\n" prints "${prints}")
    string(REPLACE "=" " " prints "${prints}")
    file(WRITE "${CC_KEY_PRINTS}" "${prints}\n")
  endif()
  return()
endif()
file(WRITE ${CMAKE_BINARY_DIR}/keymaterial-defaults.txt "${cc_default_keys}\n")
# The fingerprints go into every binary's version (cmake/version.cmake); they show no value.
cc_key_fingerprints(${CMAKE_BINARY_DIR}/keyprint cc_key_prints)
set_property(GLOBAL PROPERTY CC_KEY_FINGERPRINTS "${cc_key_prints}")
foreach(name ${cc_key_names})
  unset(CC_KEY_VALUE_${name})
endforeach()

# The values stand in the generated header and the cache, and end up in the objects and
# binaries: the header is the owner's alone, and a build folder that holds any value of the
# site's own is made the owner's alone as a whole (a cache cannot be given a mode of its
# own: CMake writes it anew at every configure).
get_property(cc_default_key_names GLOBAL PROPERTY CC_DEFAULT_KEY_SETTINGS)
list(LENGTH cc_key_names cc_key_count)
list(LENGTH cc_default_key_names cc_default_key_count)
if(cc_default_key_count LESS cc_key_count)
  file(CHMOD ${CMAKE_BINARY_DIR} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()

# <folder>/keymaterial.h from the variables of the settings `names`. It holds C string
# literals, in which a backslash is written doubled.
function(cc_write_key_header names folder)
  foreach(name ${names})
    string(REPLACE "\\" "\\\\" ${name} "${${name}}")
  endforeach()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/keymaterial.h.in ${folder}/keymaterial.h
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
endfunction()
cc_write_key_header("${cc_key_names}" ${CMAKE_BINARY_DIR}/generated)
add_library(cc_keymaterial INTERFACE)
target_include_directories(cc_keymaterial INTERFACE ${CMAKE_BINARY_DIR}/generated)
