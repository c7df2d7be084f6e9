# cmake -DBINARY=... -DINSTALLED=... -DOUTPUT=... -P GenerateIBusComponent.cmake
# Writes the IBus component of the installed binary: the built binary describes itself under the
# path it will have once installed.
execute_process(COMMAND "${BINARY}" --ibus-component "${INSTALLED}"
  OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "${BINARY} --ibus-component failed: ${status}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
