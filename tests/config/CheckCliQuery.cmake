# Runs "tesmer-cli config query INPUT QUERY..." and checks its answer.
#   -DCLI=<program> -DINPUT=<file> -DQUERY=<name and arguments, blank-separated> -DEXPECT_EXIT=<code>
#   on success: -DEXPECT_JSON=<JSON text the output must equal>
#   on failure: -DEXPECT_ERROR=<regex on standard error>; standard output must stay empty
separate_arguments(query UNIX_COMMAND "${QUERY}")
include(${CMAKE_CURRENT_LIST_DIR}/CliRun.cmake)
run_cli(config query ${INPUT} ${query})

# string(JSON EQUAL) compares objects and lists only; wrap both sides.
string(JSON same ERROR_VARIABLE jsonError EQUAL "[${out}]" "[${EXPECT_JSON}]")
if(jsonError OR NOT same)
    message(FATAL_ERROR "answer differs: got ${out}, expected ${EXPECT_JSON} ${jsonError}")
endif()
