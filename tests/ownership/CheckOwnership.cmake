# Compiles the ownership probe once as it is, which must succeed, and once for each case
# it lists, which must fail with the diagnostic the case names:
#   cmake -DCOMPILER=<c++> -DFLAGS=<response file> -DPROBE=<source> -P CheckOwnership.cmake
function(compile result output)
    # The C locale, so that the diagnostics quote with plain apostrophes.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${COMPILER} @${FLAGS} ${ARGN} ${PROBE}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(${result} ${rc} PARENT_SCOPE)
    set(${output} "${out}" PARENT_SCOPE)
endfunction()

compile(rc out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the probe does not compile as it is:\n${out}")
endif()
message(STATUS "allowed: compiles")

file(STRINGS ${PROBE} cases REGEX "defined\\(PROBE_[A-Z_]+\\) // refused: ")
if(NOT cases)
    message(FATAL_ERROR "no cases in ${PROBE}")
endif()
set(failures 0)
foreach(line IN LISTS cases)
    string(REGEX REPLACE ".*defined\\((PROBE_[A-Z_]+)\\) // refused: (.*)$" "\\1" name "${line}")
    string(REGEX REPLACE ".*defined\\((PROBE_[A-Z_]+)\\) // refused: (.*)$" "\\2" expected "${line}")
    compile(rc out -D${name})
    if(rc EQUAL 0)
        message(SEND_ERROR "${name}: compiles, but must be refused")
        math(EXPR failures "${failures} + 1")
    elseif(NOT out MATCHES "${expected}")
        message(SEND_ERROR "${name}: refused, but not with \"${expected}\":\n${out}")
        math(EXPR failures "${failures} + 1")
    else()
        message(STATUS "${name}: refused")
    endif()
endforeach()
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} case(s) of ${PROBE} are not refused as they must be")
endif()
