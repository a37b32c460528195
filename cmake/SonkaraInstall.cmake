# cmake --install: libSonkara.so with its public header and a CMake package for C++
# hosts (find_package(Sonkara), target Sonkara::Sonkara), and the Designer plugin where
# Qt Designer looks for plugins.
include(CMakePackageConfigHelpers)

# Qt's plugin folder, relative to Qt's prefix: installed under CMAKE_INSTALL_PREFIX it is
# the folder Qt Designer reads when the prefix is Qt's own (/usr), and one that
# QT_PLUGIN_PATH can name otherwise.
if(NOT DEFINED SONKARA_INSTALL_PLUGINDIR)
    set(_plugins "")
    if(TARGET Qt6::qtpaths)
        get_target_property(_qtpaths Qt6::qtpaths IMPORTED_LOCATION)
        execute_process(COMMAND ${_qtpaths} --query QT_INSTALL_PLUGINS
                        OUTPUT_VARIABLE _plugins OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${_qtpaths} --query QT_INSTALL_PREFIX
                        OUTPUT_VARIABLE _qtprefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(_plugins AND _qtprefix)
        file(RELATIVE_PATH _plugins ${_qtprefix} ${_plugins})
    else()
        set(_plugins ${CMAKE_INSTALL_LIBDIR}/qt6/plugins)
    endif()
    set(SONKARA_INSTALL_PLUGINDIR ${_plugins}/designer
        CACHE STRING "Where the Designer plugin is installed, relative to the prefix")
endif()
set(SONKARA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Sonkara)

install(TARGETS SonkaraWidget EXPORT SonkaraTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Sonkara)

# The plugin finds libSonkara.so beside its own folder's prefix.
file(RELATIVE_PATH _toLib ${CMAKE_INSTALL_PREFIX}/${SONKARA_INSTALL_PLUGINDIR}
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
set_target_properties(SonkaraDesigner PROPERTIES INSTALL_RPATH "$ORIGIN/${_toLib}")
install(TARGETS SonkaraDesigner LIBRARY DESTINATION ${SONKARA_INSTALL_PLUGINDIR}
        COMPONENT Sonkara)

# The public header, which needs nothing but Qt and its export header, in include/Sonkara,
# the folder a host puts on its include path.
install(FILES Control/core/cAudioEditor.h Control/core/SonkaraExport.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Sonkara COMPONENT Sonkara)

install(EXPORT SonkaraTargets NAMESPACE Sonkara:: DESTINATION ${SONKARA_INSTALL_CMAKEDIR}
        COMPONENT Sonkara)
configure_package_config_file(cmake/SonkaraConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/SonkaraConfig.cmake INSTALL_DESTINATION ${SONKARA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/SonkaraConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/SonkaraConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/SonkaraConfigVersion.cmake
        DESTINATION ${SONKARA_INSTALL_CMAKEDIR} COMPONENT Sonkara)
