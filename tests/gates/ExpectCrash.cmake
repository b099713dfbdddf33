# Runs PROGRAM ARGS and passes only when it fails and its output contains EXPECT.
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGS} exited 0; the sanitizer did not stop it")
endif()
string(FIND "${out}${err}" "${EXPECT}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "no \"${EXPECT}\" in the output:\n${out}${err}")
endif()
