# cmake --install: libSonkara.so with its public header, a CMake package and sonkara.pc
# for C++ hosts, the Designer plugin where Qt Designer looks for plugins, and the
# command-line host with its man page and bash completion. Each part is a component,
# and each component one Debian package (cmake --build DIR --target package):
#   Runtime -> libsonkara0, Development -> libsonkara-dev,
#   Designer -> sonkara-designer-plugin, Tool -> sonkara, Python -> python3-sonkara.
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
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                NAMELINK_COMPONENT Development)

# The plugin finds libSonkara.so beside its own folder's prefix.
file(RELATIVE_PATH _toLib ${CMAKE_INSTALL_PREFIX}/${SONKARA_INSTALL_PLUGINDIR}
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
set_target_properties(SonkaraDesigner PROPERTIES INSTALL_RPATH "$ORIGIN/${_toLib}")
install(TARGETS SonkaraDesigner LIBRARY DESTINATION ${SONKARA_INSTALL_PLUGINDIR}
        COMPONENT Designer)

# The tool looks for the plugin where this install puts it, after its other places.
target_compile_definitions(sonkara_hosting PRIVATE
    SONKARA_INSTALLED_PLUGIN_DIR="${CMAKE_INSTALL_PREFIX}/${SONKARA_INSTALL_PLUGINDIR}")
if(TARGET test_tools)
    target_compile_definitions(test_tools PRIVATE
        SONKARA_INSTALLED_PLUGIN_DIR="${CMAKE_INSTALL_PREFIX}/${SONKARA_INSTALL_PLUGINDIR}")
endif()
if(TARGET sonkara)
    install(TARGETS sonkara RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tool)
    install(FILES Tools/sonkara/sonkara.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tool)
    install(FILES Tools/sonkara/sonkara.bash-completion
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME sonkara
            COMPONENT Tool)
endif()

# The public header, which needs nothing but Qt and its export header, in include/Sonkara,
# the folder a host puts on its include path.
install(FILES Control/core/cAudioEditor.h Control/core/SonkaraExport.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Sonkara COMPONENT Development)

install(EXPORT SonkaraTargets NAMESPACE Sonkara:: DESTINATION ${SONKARA_INSTALL_CMAKEDIR}
        COMPONENT Development)
configure_package_config_file(cmake/SonkaraConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/SonkaraConfig.cmake INSTALL_DESTINATION ${SONKARA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/SonkaraConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/SonkaraConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/SonkaraConfigVersion.cmake
        DESTINATION ${SONKARA_INSTALL_CMAKEDIR} COMPONENT Development)

# sonkara.pc names the prefix the files are installed under (--prefix, or the packages'
# /usr), which is known only when they are installed.
configure_file(cmake/sonkara.pc.in ${CMAKE_CURRENT_BINARY_DIR}/sonkara.pc.in @ONLY)
install(CODE "
    set(_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/sonkara.pc\")
    file(READ \"${CMAKE_CURRENT_BINARY_DIR}/sonkara.pc.in\" _text)
    string(REPLACE \"%PREFIX%\" \"\${CMAKE_INSTALL_PREFIX}\" _text \"\${_text}\")
    file(WRITE \"\${_pc}\" \"\${_text}\")
    message(STATUS \"Installing: \${_pc}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_pc}\")" COMPONENT Development)

include(cmake/SonkaraPackages.cmake)
