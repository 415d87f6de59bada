# Key material of the whole system. A site sets these once (cmake -D...) and every component
# built together interworks, the stand-in data service included. No source file holds a key.
#
# Run as a script, the same checks without a build:
#   cmake [-DNAME=VALUE ...] -DCC_KEY_REPORT=FILE -P cmake/keymaterial.cmake
# stops on a value of the wrong form and writes into FILE the names of the settings that are
# the defaults in effect; scripts/release.sh runs it before it builds anything.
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
if(CMAKE_SCRIPT_MODE_FILE)
  if(CC_KEY_REPORT)
    file(WRITE "${CC_KEY_REPORT}" "${cc_default_keys}\n")
  endif()
  return()
endif()
file(WRITE ${CMAKE_BINARY_DIR}/keymaterial-defaults.txt "${cc_default_keys}\n")

# The values stand in the generated header and the cache, and end up in the objects and
# binaries: the header is the owner's alone, and a build folder that holds any value of the
# site's own is made the owner's alone as a whole (a cache cannot be given a mode of its
# own: CMake writes it anew at every configure).
get_property(cc_key_names GLOBAL PROPERTY CC_KEY_SETTINGS)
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
