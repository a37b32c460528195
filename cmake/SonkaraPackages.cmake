# Debian packages, one per install component, in the layout of Debian's own Qt widget
# libraries: cmake --build DIR --target package writes them into DIR.
# Each package carries the licence as its copyright file.
set(_packages Runtime libsonkara0 Development libsonkara-dev Designer sonkara-designer-plugin
              Tool sonkara)
if(SONKARA_PYTHON)
    list(APPEND _packages Python python3-sonkara)
endif()
configure_file(cmake/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _license)
string(REGEX REPLACE "\n\n" "\n .\n" _license "${_license}")
string(REGEX REPLACE "\n([^ \n])" "\n \\1" _license "${_license}")
file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/copyright "\nLicense: MIT\n ${_license}")

set(_components "")
while(_packages)
    list(POP_FRONT _packages _component _name)
    list(APPEND _components ${_component})
    string(TOUPPER ${_component} _c)
    set(CPACK_DEBIAN_${_c}_PACKAGE_NAME ${_name})
    set(CPACK_DEBIAN_${_c}_FILE_NAME DEB-DEFAULT)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_name} COMPONENT ${_component})
endwhile()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonkara)
set(CPACK_PACKAGE_VENDOR "The Sonkara authors")
set(CPACK_PACKAGE_CONTACT "The Sonkara authors <sonkara@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "waveform editor control for Qt 6 Widgets")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL ${_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
# The library's own package answers for libSonkara.so.0 (its shlibs file); the packages
# over it name it themselves, as dpkg-shlibdeps cannot tell who provides an uninstalled library.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(_exact "libsonkara0 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "Sonkara waveform editor control, the library\ncAudioEditor, a Qt 6 widget that draws a WAV file's waveform, lets the user mark a\nrange, plays it through ALSA and saves a stretch as a new WAV file.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_exact}, qt6-base-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Sonkara waveform editor control, development files\nThe header cAudioEditor.h, the CMake package (find_package(Sonkara)) and sonkara.pc.")
set(CPACK_DEBIAN_DESIGNER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DESIGNER_PACKAGE_DEPENDS "${_exact}")
set(CPACK_DEBIAN_DESIGNER_DESCRIPTION
    "Sonkara waveform editor control, Qt Designer plugin\nPuts cAudioEditor in Qt Designer's widget box and lets QUiLoader create it by name.")
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "sonkara-designer-plugin (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
    "Sonkara waveform editor control, command-line host\nsonkara info, render, cut, play, devices and script: the control from a terminal.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${_exact}, python3-pyqt6, ${SONKARA_PYTHON_DEPENDS}")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Sonkara waveform editor control, Python bindings\nThe sonkara module: cAudioEditor for PyQt6 programs.")
include(CPack)
