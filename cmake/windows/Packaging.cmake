# Windows only: the deployable folder and the installer, as targets of the main tree.
#   pixelsieve_package    ${CMAKE_BINARY_DIR}/package: the three programs (stripped), the DLLs
#                         they load, Qt's plugins, Qt's Japanese texts in translations/ and
#                         resources/, the layout windeployqt makes; and package-files.nsh, the
#                         installer's lists of exactly those files
#   pixelsieve_installer  ${CMAKE_BINARY_DIR}/Pixelsieve-<version>-setup.exe (makensis)
# Neither is built by default: scripts/windows/build.sh names them.
set(_package_dir "${CMAKE_BINARY_DIR}/package")
set(_package_files "${CMAKE_BINARY_DIR}/package-files.nsh")
set(_manifest "${CMAKE_BINARY_DIR}/package-manifest-$<CONFIG>.cmake")

# Qt's own texts in Japanese (the log's "コピー", the message boxes' buttons): the cache's Qt
# is qtbase alone, so they come from Debian's qt6-translations-l10n, which must be of the same
# Qt version family. Qt finds them in translations/ beside its DLLs, as on Linux in its
# translation folder.
find_file(PIXELSIEVE_WINDOWS_QTBASE_JA qtbase_ja.qm
  PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT PIXELSIEVE_WINDOWS_QTBASE_JA)
  message(FATAL_ERROR "qtbase_ja.qm is not in /usr/share/qt6/translations (Debian package "
                      "qt6-translations-l10n, scripts/install-deps.sh)")
endif()
execute_process(COMMAND dpkg-query -W "-f=\${Version}" qt6-translations-l10n
  OUTPUT_VARIABLE _translations_version ERROR_QUIET)
string(REGEX MATCH "^[0-9]+\\.[0-9]+" _translations_family "${_translations_version}")
string(REGEX MATCH "^[0-9]+\\.[0-9]+" _qt_family "${Qt6_VERSION}")
if(_translations_family AND NOT _translations_family STREQUAL _qt_family)
  message(FATAL_ERROR "qt6-translations-l10n ${_translations_version} is not of Qt "
                      "${Qt6_VERSION}'s family: its texts would not all match")
endif()
set(_translations "${PIXELSIEVE_WINDOWS_QTBASE_JA}")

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
set(TRANSLATIONS [[${_translations}]])
set(NOTICES [[${PIXELSIEVE_NOTICE_FILES}]])
set(PACKAGE_FILES [[${_package_files}]])
set(STRIP [[${CMAKE_STRIP}]])
")

add_custom_target(pixelsieve_package
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${_manifest}
          -P ${CMAKE_CURRENT_LIST_DIR}/LayOutPackage.cmake
  DEPENDS pixelsieve pixelsieve-cli pixelsieve-decoder ${_plugin_paths} ${PIXELSIEVE_RESOURCES}
          ${_translations} ${PIXELSIEVE_NOTICE_FILES}
  BYPRODUCTS ${_package_files}
  COMMENT "Laying out ${_package_dir}"
  VERBATIM)

find_program(PIXELSIEVE_MAKENSIS makensis)
set(_installer "${CMAKE_BINARY_DIR}/Pixelsieve-${PROJECT_VERSION}-setup.exe")
if(PIXELSIEVE_MAKENSIS)
  add_custom_target(pixelsieve_installer
    COMMAND ${PIXELSIEVE_MAKENSIS} -V2 -INPUTCHARSET UTF8
            -DVERSION=${PROJECT_VERSION}
            -DPACKAGE_FILES=${_package_files}
            -DOUTFILE=${_installer}
            -DICON=${CMAKE_SOURCE_DIR}/resources/app_icon.ico
            -DLICENSE_FILE=${CMAKE_SOURCE_DIR}/LICENSE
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
unset(_package_files)
unset(_manifest)
unset(_translations)
unset(_translations_version)
unset(_translations_family)
unset(_qt_family)
unset(_installer)

# Checks of what a Windows user gets, run by CTest on this side (Python, bash) or in a copy of
# the package under Wine:
#   windows_program_resources  each program's version, manifest and icon, read back out
#   windows_qt_translations    Qt's Japanese texts load from the package, as the program loads
#                              them (needs pixelsieve_package, which scripts/windows/build.sh
#                              makes before the suites run)
if(PIXELSIEVE_BUILD_TESTS)
  find_program(PIXELSIEVE_PYTHON3 python3 REQUIRED)
  add_test(NAME windows_program_resources
    COMMAND ${PIXELSIEVE_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/windows/checks/program_resources.py
            --version ${PROJECT_VERSION} --icon-file ${PROJECT_SOURCE_DIR}/resources/app_icon.ico
            --with-icon $<TARGET_FILE:pixelsieve> $<TARGET_FILE:pixelsieve-cli>
            --without-icon $<TARGET_FILE:pixelsieve-decoder>)

  add_executable(pixelsieve-translation-check
    ${PROJECT_SOURCE_DIR}/scripts/windows/checks/TranslationCheck.cpp)
  target_link_libraries(pixelsieve-translation-check PRIVATE pixelsieve_gui)
  add_test(NAME windows_qt_translations
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows/checks/in_package.sh
            ${CMAKE_BINARY_DIR}/package $<TARGET_FILE:pixelsieve-translation-check>)
endif()
