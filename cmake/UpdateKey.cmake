# The public key WinSparkle verifies update packages with, embedded in the Windows program.
# A release build (MIVORA_RELEASE) embeds only the key it is given and never makes one; any
# other build without a given key makes a throw-away test key, whose private half never
# reaches the disk, so no build folder holds a key that could sign an update.

option(MIVORA_RELEASE "A build to ship: it needs MIVORA_UPDATE_KEY_FILE and builds no tests" OFF)
set(MIVORA_UPDATE_KEY_FILE "" CACHE FILEPATH
    "PEM file with the DSA public key WinSparkle verifies updates with (empty outside a release: a test key is made)")

include("${CMAKE_CURRENT_LIST_DIR}/UpdateKeyCheck.cmake")

# Sets `out` to the PEM file to embed, with the rule that makes it when it is a test key.
function(mivora_update_key out)
  # Build folders of earlier versions kept the test key's private half here.
  file(REMOVE_RECURSE "${CMAKE_CURRENT_BINARY_DIR}/test-update-key")
  if(MIVORA_UPDATE_KEY_FILE)
    mivora_check_update_key("${MIVORA_UPDATE_KEY_FILE}" "${MIVORA_RELEASE}")
    set(${out} "${MIVORA_UPDATE_KEY_FILE}" PARENT_SCOPE)
    return()
  endif()
  if(MIVORA_RELEASE)
    message(FATAL_ERROR "A release build needs the project's update key: configure with "
                        "-DMIVORA_UPDATE_KEY_FILE=/path/to/dsa_pub.pem (the public half; see the README)")
  endif()
  message(STATUS "MIVORA_UPDATE_KEY_FILE is not set: the executable carries a throw-away test update key")
  find_program(OPENSSL openssl REQUIRED)
  set(key "${CMAKE_CURRENT_BINARY_DIR}/test-update-key.pem")
  set(maker "${CMAKE_SOURCE_DIR}/cmake/make_test_update_key.cmake")
  add_custom_command(OUTPUT "${key}"
    COMMAND "${CMAKE_COMMAND}" "-DOPENSSL=${OPENSSL}" "-DOUTPUT=${key}" -P "${maker}"
    DEPENDS "${maker}"
    COMMENT "Making a throw-away test update-signature key (public half only)")
  set(${out} "${key}" PARENT_SCOPE)
endfunction()
