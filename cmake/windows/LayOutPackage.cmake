# cmake -DMANIFEST=package-manifest.cmake -P LayOutPackage.cmake
# Lays PACKAGE_DIR out afresh from the manifest (cmake/windows/Packaging.cmake): programs and
# DLLs side by side, Qt's plugins in their folders, resources/ beside the programs (where
# get_resource_path looks first), Qt's translations in translations/ (Qt's translation folder
# when its DLLs lie beside the program), the notices of what it carries in LICENSES/
# (packaging/licenses), then strips what we and the mingw runtime built.
# Last it writes PACKAGE_FILES, the installer's record of the package (packaging/windows/):
#   PACKAGE_KIB                       the package's size in KiB (the uninstall entry's size)
#   PIXELSIEVE_INSTALL_FILES          each file put into $INSTDIR, folder by folder
#   PIXELSIEVE_REMOVE_FILES DIR       each of those files deleted from DIR, then each of their
#                                     folders, deepest first, removed only when empty
include("${MANIFEST}")

file(REMOVE_RECURSE "${PACKAGE_DIR}")
file(MAKE_DIRECTORY "${PACKAGE_DIR}/resources")

list(REMOVE_DUPLICATES DLLS)
set(stripped)
foreach(file IN LISTS PROGRAMS DLLS)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing from the package: ${file}")
  endif()
  file(COPY "${file}" DESTINATION "${PACKAGE_DIR}")
  get_filename_component(name "${file}" NAME)
  # sharp's libvips DLL comes stripped and built by another toolchain: left as it is.
  if(NOT name MATCHES "^libvips")
    list(APPEND stripped "${PACKAGE_DIR}/${name}")
  endif()
endforeach()
foreach(plugin IN LISTS PLUGINS)
  get_filename_component(folder "${plugin}" DIRECTORY)
  file(COPY "${PLUGIN_ROOT}/${plugin}" DESTINATION "${PACKAGE_DIR}/${folder}")
  list(APPEND stripped "${PACKAGE_DIR}/${plugin}")
endforeach()
foreach(resource IN LISTS RESOURCES)
  file(COPY "${resource}" DESTINATION "${PACKAGE_DIR}/resources")
endforeach()
foreach(translation IN LISTS TRANSLATIONS)
  file(COPY "${translation}" DESTINATION "${PACKAGE_DIR}/translations")
endforeach()
foreach(notice IN LISTS NOTICES)
  file(COPY "${notice}" DESTINATION "${PACKAGE_DIR}/LICENSES")
endforeach()

foreach(file IN LISTS stripped)
  execute_process(COMMAND "${STRIP}" --strip-unneeded "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${STRIP} failed on ${file}")
  endif()
endforeach()

file(GLOB_RECURSE files "${PACKAGE_DIR}/*")
set(bytes 0)
foreach(file IN LISTS files)
  file(SIZE "${file}" size)
  math(EXPR bytes "${bytes} + ${size}")
endforeach()
list(LENGTH files count)
math(EXPR mib "${bytes} / 1048576")
message(STATUS "package: ${PACKAGE_DIR}, ${count} files, ${bytes} bytes (${mib} MiB)")

# The installer's lists. NSIS takes "$" as its own: a name's "$" is written "$$".
file(GLOB_RECURSE relative LIST_DIRECTORIES false RELATIVE "${PACKAGE_DIR}" "${PACKAGE_DIR}/*")
list(SORT relative)
set(folders)
set(install "!macro PIXELSIEVE_INSTALL_FILES\n")
set(remove "!macro PIXELSIEVE_REMOVE_FILES DIR\n")
set(current "-")
foreach(name IN LISTS relative)
  get_filename_component(folder "${name}" DIRECTORY)
  string(REPLACE "/" "\\" windows_name "${name}")
  string(REPLACE "$" "$$" windows_name "${windows_name}")
  string(REPLACE "$" "$$" source "${PACKAGE_DIR}/${name}")
  if(NOT folder STREQUAL current)
    set(current "${folder}")
    if(folder STREQUAL "")
      string(APPEND install "  SetOutPath \"$INSTDIR\"\n")
    else()
      string(REPLACE "/" "\\" windows_folder "${folder}")
      string(REPLACE "$" "$$" windows_folder "${windows_folder}")
      string(APPEND install "  SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
      # The folder and each folder above it, once.
      set(up "${folder}")
      while(NOT up STREQUAL "")
        list(APPEND folders "${up}")
        get_filename_component(up "${up}" DIRECTORY)
      endwhile()
    endif()
  endif()
  string(APPEND install "  File \"${source}\"\n")
  string(APPEND remove "  Delete \"\${DIR}\\${windows_name}\"\n")
endforeach()
string(APPEND install "  SetOutPath \"$INSTDIR\"\n!macroend\n")
list(REMOVE_DUPLICATES folders)
# Deepest first: a folder is empty of ours only once the folders in it are gone.
list(SORT folders)
list(REVERSE folders)
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(REPLACE "$" "$$" windows_folder "${windows_folder}")
  string(APPEND remove "  RMDir \"\${DIR}\\${windows_folder}\"\n")
endforeach()
string(APPEND remove "!macroend\n")
math(EXPR kib "(${bytes} + 1023) / 1024")
file(WRITE "${PACKAGE_FILES}"
  "; Written by cmake/windows/LayOutPackage.cmake from ${PACKAGE_DIR}: ${count} files.\n"
  "!define PACKAGE_KIB ${kib}\n${install}${remove}")
