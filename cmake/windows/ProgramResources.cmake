# Windows only: each program's resources, compiled by windres (CMake's RC language) into it:
# version information from the one project version, the manifest (resources/windows/) and,
# for the programs that show a window (the desktop program, and the CLI's console), the icon.
# scripts/windows/checks/program_resources.py reads them back out of the built files.
# The manifest (resources/windows/program.manifest.in, no comments: it is parsed by the
# system's loader): asInvoker; Windows 7, 8, 8.1 and 10/11; PerMonitorV2 as Qt sets it itself
# (dpiAware true/pm for systems before 10 1703); longPathAware, so that paths beyond MAX_PATH
# work where the system allows them; Common Controls 6. No activeCodePage: the program
# converts between code pages itself.
enable_language(RC)

# Windows keeps four numbers: the project version x.y.z is x.y.z.0.
set(PIXELSIEVE_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
string(REPLACE "." "," PIXELSIEVE_FILE_VERSION_COMMAS "${PIXELSIEVE_FILE_VERSION}")

# pixelsieve_windows_resources(TARGET DESCRIPTION [ICON]): TARGET gets its .rc, made from
# resources/windows/program.rc.in; ICON puts resources/app_icon.ico in as IDI_ICON1, the name
# under which Qt gives a window the program's icon.
function(pixelsieve_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "ICON" "" "")
  set(PROGRAM ${target})
  set(DESCRIPTION "${description}")
  set(dir "${CMAKE_BINARY_DIR}/windows-resources")
  set(MANIFEST_FILE "${dir}/${target}.manifest")
  set(icon "${PROJECT_SOURCE_DIR}/resources/app_icon.ico")
  if(arg_ICON)
    set(ICON_STATEMENT "IDI_ICON1 ICON \"${icon}\"")
  else()
    set(ICON_STATEMENT "// no icon: a helper without a window")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/resources/windows/program.manifest.in" "${MANIFEST_FILE}" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/resources/windows/program.rc.in" "${dir}/${target}.rc" @ONLY)
  # windres writes no dependency file: what the .rc pulls in is named here.
  set_source_files_properties("${dir}/${target}.rc" PROPERTIES
    OBJECT_DEPENDS "${MANIFEST_FILE};${icon}")
  target_sources(${target} PRIVATE "${dir}/${target}.rc")
endfunction()

pixelsieve_windows_resources(pixelsieve "Pixelsieve" ICON)
pixelsieve_windows_resources(pixelsieve-cli "Pixelsieve コマンドライン" ICON)
pixelsieve_windows_resources(pixelsieve-decoder "Pixelsieve 画像デコーダー")
