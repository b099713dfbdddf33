# Runs "tesmer-cli config query INPUT QUERY..." and checks its answer.
#   -DCLI=<program> -DINPUT=<file> -DQUERY=<name and arguments, blank-separated> -DEXPECT_EXIT=<code>
#   on success: -DEXPECT_JSON=<JSON text the output must equal>
#   on failure: -DEXPECT_ERROR=<regex on standard error>; standard output must stay empty
separate_arguments(query UNIX_COMMAND "${QUERY}")
execute_process(COMMAND ${CLI} config query ${INPUT} ${query}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)

if(NOT "${code}" STREQUAL "${EXPECT_EXIT}")
    message(FATAL_ERROR "exit ${code}, expected ${EXPECT_EXIT}\nstdout: ${out}\nstderr: ${err}")
endif()

if(DEFINED EXPECT_ERROR)
    if(NOT err MATCHES "${EXPECT_ERROR}")
        message(FATAL_ERROR "stderr does not match '${EXPECT_ERROR}': ${err}")
    endif()
    if(NOT out STREQUAL "")
        message(FATAL_ERROR "stdout should be empty on an error: ${out}")
    endif()
    return()
endif()

# string(JSON EQUAL) compares objects and lists only; wrap both sides.
string(JSON same ERROR_VARIABLE jsonError EQUAL "[${out}]" "[${EXPECT_JSON}]")
if(jsonError OR NOT same)
    message(FATAL_ERROR "answer differs: got ${out}, expected ${EXPECT_JSON} ${jsonError}")
endif()
