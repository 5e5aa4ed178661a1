# cmake -DSOURCE_DIR=... -DOPENSSL=openssl -P tst_update_key.cmake
# The update key's rules: a test key leaves only its public half on disk; a key holding a
# private half, or anything but a public key, is refused; a release refuses a key from a
# build folder and takes the project's own public key from elsewhere.
cmake_minimum_required(VERSION 3.25)
# Outside the build folder this runs from, which a release would take for a key's origin.
set(temporary "$ENV{TMPDIR}")
if(NOT temporary)
  set(temporary "/tmp")
endif()
string(RANDOM LENGTH 12 name)
set(WORK_DIR "${temporary}/mivora-update-key-${name}")
file(MAKE_DIRECTORY "${WORK_DIR}/build" "${WORK_DIR}/keys")
file(TOUCH "${WORK_DIR}/build/CMakeCache.txt")

execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DOPENSSL=${OPENSSL}" "-DOUTPUT=${WORK_DIR}/build/test-update-key.pem"
          -P "${SOURCE_DIR}/cmake/make_test_update_key.cmake"
  RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the test key was not made")
endif()
file(GLOB left RELATIVE "${WORK_DIR}/build" "${WORK_DIR}/build/*")
list(SORT left)
if(NOT left STREQUAL "CMakeCache.txt;test-update-key.pem")
  message(FATAL_ERROR "making the test key left ${left} in the build folder")
endif()
file(READ "${WORK_DIR}/build/test-update-key.pem" pem)
if(NOT pem MATCHES "^-----BEGIN PUBLIC KEY-----" OR pem MATCHES "PRIVATE")
  message(FATAL_ERROR "the test key is not a public key alone:\n${pem}")
endif()

file(COPY_FILE "${WORK_DIR}/build/test-update-key.pem" "${WORK_DIR}/keys/release.pem")
execute_process(COMMAND "${OPENSSL}" genpkey -algorithm ed25519 -out "${WORK_DIR}/keys/private.pem"
                RESULT_VARIABLE made)
file(WRITE "${WORK_DIR}/keys/notes.txt" "not a key\n")

# Each case runs the check in a cmake of its own, as a configure would, and looks at how it ended.
function(expect_check key release expected)
  set(driver "${WORK_DIR}/check.cmake")
  file(WRITE "${driver}" "cmake_minimum_required(VERSION 3.25)\n"
                         "include(\"${SOURCE_DIR}/cmake/UpdateKeyCheck.cmake\")\n"
                         "mivora_check_update_key(\"${key}\" ${release})\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -P "${driver}" RESULT_VARIABLE result ERROR_VARIABLE errors)
  string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
  if(expected STREQUAL "accepted")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${key} (release ${release}) was refused: ${errors}")
    endif()
  elseif(result EQUAL 0 OR NOT errors MATCHES "${expected}")
    message(SEND_ERROR "${key} (release ${release}) was not refused with \"${expected}\": ${errors}")
  endif()
endfunction()

expect_check("${WORK_DIR}/build/test-update-key.pem" OFF accepted)
expect_check("${WORK_DIR}/build/test-update-key.pem" ON "lies in the build folder")
expect_check("${WORK_DIR}/keys/release.pem" ON accepted)
expect_check("${WORK_DIR}/keys/private.pem" OFF "holds a private key")
expect_check("${WORK_DIR}/keys/private.pem" ON "holds a private key")
expect_check("${WORK_DIR}/keys/notes.txt" ON "is not a PEM public key")
expect_check("${WORK_DIR}/keys/missing.pem" OFF "is not a file")
file(REMOVE_RECURSE "${WORK_DIR}")
