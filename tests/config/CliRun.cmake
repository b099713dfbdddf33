# run_cli(ARGS...): runs ${CLI} with the arguments into `code`, `out` and `err`
# and checks the exit code against EXPECT_EXIT. With EXPECT_ERROR (a regex on
# standard error) it also checks that standard output stayed empty and ends
# the calling script.
macro(run_cli)
    execute_process(COMMAND ${CLI} ${ARGN}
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
endmacro()
