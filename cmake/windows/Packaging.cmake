# Windows only: the deployable folder and the installer, as targets of the main tree.
#   pixelsieve_package    ${CMAKE_BINARY_DIR}/package: the three programs (stripped), the DLLs
#                         they load, Qt's plugins and resources/, the layout windeployqt makes
#   pixelsieve_installer  ${CMAKE_BINARY_DIR}/Pixelsieve-<version>-setup.exe (makensis)
# Neither is built by default: scripts/windows/build.sh names them.
set(_package_dir "${CMAKE_BINARY_DIR}/package")
set(_manifest "${CMAKE_BINARY_DIR}/package-manifest-$<CONFIG>.cmake")

# The Qt plugins a deployed Qt 6 widget program loads: the platform, the native style, and the
# image readers (TGA, ICO, JPEG, GIF) the conversion and the window use.
set(_plugins
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  imageformats/qtga.dll
  imageformats/qico.dll
  imageformats/qjpeg.dll
  imageformats/qgif.dll)
set(_plugin_paths)
foreach(plugin IN LISTS _plugins)
  if(NOT EXISTS "${PIXELSIEVE_WINDOWS_QT_PLUGINS}/${plugin}")
    message(FATAL_ERROR "Qt plugin ${plugin} is not in ${PIXELSIEVE_WINDOWS_QT_PLUGINS}")
  endif()
  list(APPEND _plugin_paths "${PIXELSIEVE_WINDOWS_QT_PLUGINS}/${plugin}")
endforeach()

# The generated manifest carries lists with semicolons, which a -D argument would split.
file(GENERATE OUTPUT "${_manifest}" CONTENT "\
set(PACKAGE_DIR [[${_package_dir}]])
set(PROGRAMS [[$<TARGET_FILE:pixelsieve>;$<TARGET_FILE:pixelsieve-cli>;$<TARGET_FILE:pixelsieve-decoder>]])
set(DLLS [[$<TARGET_RUNTIME_DLLS:pixelsieve>;$<TARGET_RUNTIME_DLLS:pixelsieve-cli>;${PIXELSIEVE_WINDOWS_RUNTIME_DLLS}]])
set(PLUGIN_ROOT [[${PIXELSIEVE_WINDOWS_QT_PLUGINS}]])
set(PLUGINS [[${_plugins}]])
set(RESOURCES [[${PIXELSIEVE_RESOURCES}]])
set(STRIP [[${CMAKE_STRIP}]])
")

add_custom_target(pixelsieve_package
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${_manifest}
          -P ${CMAKE_CURRENT_LIST_DIR}/LayOutPackage.cmake
  DEPENDS pixelsieve pixelsieve-cli pixelsieve-decoder ${_plugin_paths} ${PIXELSIEVE_RESOURCES}
  COMMENT "Laying out ${_package_dir}"
  VERBATIM)

find_program(PIXELSIEVE_MAKENSIS makensis)
set(_installer "${CMAKE_BINARY_DIR}/Pixelsieve-${PROJECT_VERSION}-setup.exe")
if(PIXELSIEVE_MAKENSIS)
  add_custom_target(pixelsieve_installer
    COMMAND ${PIXELSIEVE_MAKENSIS} -V2 -INPUTCHARSET UTF8
            -DVERSION=${PROJECT_VERSION}
            -DPACKAGE_DIR=${_package_dir}
            -DOUTFILE=${_installer}
            -DICON=${CMAKE_SOURCE_DIR}/resources/app_icon.ico
            ${CMAKE_SOURCE_DIR}/packaging/windows/pixelsieve.nsi
    DEPENDS pixelsieve_package ${CMAKE_SOURCE_DIR}/packaging/windows/pixelsieve.nsi
    BYPRODUCTS ${_installer}
    COMMENT "Building ${_installer}"
    VERBATIM)
  add_dependencies(pixelsieve_installer pixelsieve_package)
else()
  message(STATUS "makensis not found: no pixelsieve_installer target (Debian package nsis)")
endif()
unset(_package_dir)
unset(_manifest)
unset(_installer)
