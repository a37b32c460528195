# cmake --install into a fresh prefix, then build and run a host against it:
#   cmake -DBUILD=<build dir> -DWORK=<scratch dir> -DSOURCE=<this folder> -DFLAGS=<cxx flags>
#         -DGENERATOR=<generator> -P RunInstallTest.cmake
file(REMOVE_RECURSE ${WORK})
set(PREFIX ${WORK}/prefix)
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN}\n${out}")
    endif()
    message(STATUS "${out}")
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
# What was installed: the header, the package, the library and the plugin.
file(GLOB_RECURSE _config ${PREFIX}/SonkaraConfig.cmake)
file(GLOB_RECURSE _plugin ${PREFIX}/libSonkaraDesigner.so)
if(NOT EXISTS ${PREFIX}/include/Sonkara/cAudioEditor.h OR NOT _config OR NOT _plugin)
    message(FATAL_ERROR "incomplete install in ${PREFIX}")
endif()
# The public header stands alone: it and its export header are all that is installed.
file(GLOB_RECURSE _headers RELATIVE ${PREFIX}/include ${PREFIX}/include/*)
list(SORT _headers)
if(NOT _headers STREQUAL "Sonkara/SonkaraExport.h;Sonkara/cAudioEditor.h")
    message(FATAL_ERROR "installed headers: ${_headers}")
endif()
get_filename_component(_designer ${_plugin} DIRECTORY)
get_filename_component(_plugins ${_designer} DIRECTORY)

run(${CMAKE_COMMAND} -S ${SOURCE}/host -B ${WORK}/host -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${PREFIX} "-DCMAKE_CXX_FLAGS=${FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/host)
# Qt finds plugins in <dir>/designer for each dir of QT_PLUGIN_PATH.
run(${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=${_plugins}
    ${WORK}/host/host)
file(REMOVE_RECURSE ${WORK})
