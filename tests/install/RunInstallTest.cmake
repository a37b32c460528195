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

# The tool, its manual and completion; and a host built by pkg-config alone.
foreach(_f bin/sonkara share/man/man1/sonkara.1 share/bash-completion/completions/sonkara)
    if(NOT EXISTS ${PREFIX}/${_f})
        message(FATAL_ERROR "not installed: ${_f}")
    endif()
endforeach()
file(GLOB_RECURSE _pc ${PREFIX}/sonkara.pc)
get_filename_component(_pcdir "${_pc}" DIRECTORY)
get_filename_component(_libdir "${_pcdir}" DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${_pcdir}
                pkg-config --cflags --libs sonkara
                OUTPUT_VARIABLE _pcflags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config sonkara failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${_pcdir}
                pkg-config --modversion sonkara OUTPUT_VARIABLE _pcversion
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _pcversion STREQUAL VERSION)
    message(FATAL_ERROR "sonkara.pc says ${_pcversion}, the project ${VERSION}")
endif()
separate_arguments(_pcflags UNIX_COMMAND "${_pcflags}")
separate_arguments(_flags UNIX_COMMAND "${FLAGS}")
run(c++ -std=c++20 -fPIC ${_flags} ${SOURCE}/pkgconfig_host.cpp ${_pcflags} -o ${WORK}/pchost)
run(${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH=${_libdir} ${WORK}/pchost)
file(REMOVE_RECURSE ${WORK})
