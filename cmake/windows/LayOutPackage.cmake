# cmake -DMANIFEST=package-manifest.cmake -P LayOutPackage.cmake
# Lays PACKAGE_DIR out afresh from the manifest (cmake/windows/Packaging.cmake): programs and
# DLLs side by side, Qt's plugins in their folders, resources/ beside the programs (where
# get_resource_path looks first), then strips what we and the mingw runtime built.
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
