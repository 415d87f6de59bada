# Key material of the whole system. A site sets these once (cmake -D...) and every component
# built together interworks, the stand-in data service included. No source file holds a key.
function(cc_key_setting name default regex form help)
  set(${name} "${default}" CACHE STRING "${help} (${form})")
  # The value itself is never shown: the message may land in a log.
  if(NOT "${${name}}" MATCHES "${regex}")
    string(LENGTH "${${name}}" length)
    message(FATAL_ERROR "${name} must be ${form}; the value given (${length} characters) is not")
  endif()
  if("${${name}}" STREQUAL "${default}")
    set_property(GLOBAL APPEND PROPERTY CC_DEFAULT_KEY_SETTINGS ${name})
  endif()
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

# Which settings still hold their default (names only), for the release command, which
# packages a build made with them only as a demonstration.
get_property(cc_default_keys GLOBAL PROPERTY CC_DEFAULT_KEY_SETTINGS)
string(REPLACE ";" " " cc_default_keys "${cc_default_keys}")
file(WRITE ${CMAKE_BINARY_DIR}/keymaterial-defaults.txt "${cc_default_keys}\n")

# A backslash would need escaping in the generated C text; the forms above exclude it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/keymaterial.h.in ${CMAKE_BINARY_DIR}/generated/keymaterial.h @ONLY)
add_library(cc_keymaterial INTERFACE)
target_include_directories(cc_keymaterial INTERFACE ${CMAKE_BINARY_DIR}/generated)
