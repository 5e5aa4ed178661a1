# cmake -DOPENSSL=openssl -DOUTPUT=key.pem -P make_test_update_key.cmake
# Writes the public half of a new DSA key to OUTPUT. The private half passes from one
# openssl to the next through a pipe and is gone when they end.
execute_process(
  COMMAND "${OPENSSL}" dsaparam -genkey -noout 2048
  COMMAND "${OPENSSL}" dsa -pubout -out "${OUTPUT}"
  RESULTS_VARIABLE results
  OUTPUT_QUIET ERROR_VARIABLE errors)
foreach(result IN LISTS results)
  if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "openssl could not make the test update key: ${errors}")
  endif()
endforeach()
