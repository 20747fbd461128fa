# The libraries of the Windows dependency cache (scripts/windows/build-deps.sh) as imported
# targets, for a build configured with cmake/windows/mingw-w64-x86_64.cmake. Include it in
# place of the pkg-config look-ups, which the cache cannot serve (libvips comes prebuilt with
# no .pc file, MuPDF's libraries are inside libmupdf-third.a). The targets carry the names
# the tree links on Linux, so its target_link_libraries lines stay as they are:
#   PkgConfig::VIPS, PkgConfig::LIBZIP, PkgConfig::LIBDEFLATE, pixelsieve_mupdf, ZLIB::ZLIB
#   (through FindZLIB).
# Qt6, GTest and nlohmann_json are found by find_package in the cache as usual.
if(NOT PIXELSIEVE_WINDOWS_CACHE)
  message(FATAL_ERROR "PIXELSIEVE_WINDOWS_CACHE is not set: configure with "
                      "-DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64-x86_64.cmake")
endif()
set(_cache "${PIXELSIEVE_WINDOWS_CACHE}")
if(NOT EXISTS "${_cache}/complete")
  message(FATAL_ERROR "The Windows dependency cache ${_cache} is not complete: "
                      "run scripts/windows/build-deps.sh")
endif()

# The mingw-w64 sysroot has a zlib of its own (a Wine dependency): name the cache's.
set(ZLIB_INCLUDE_DIR "${_cache}/zlib/include" CACHE PATH "zlib headers (Windows cache)")
set(ZLIB_LIBRARY "${_cache}/zlib/lib/libz.a" CACHE FILEPATH "static zlib (Windows cache)")
find_package(ZLIB REQUIRED)

# libvips 8.18 from sharp's prebuilt DLL: glib, gobject and every codec are inside it, and
# the DLL exports vips_* and g_* only (no librsvg or cairo). It links the UCRT, our code the
# msvcrt: no FILE* or malloc'd memory crosses; free its memory with g_free/g_object_unref.
if(NOT TARGET PkgConfig::VIPS)
  add_library(PkgConfig::VIPS SHARED IMPORTED)
  set_target_properties(PkgConfig::VIPS PROPERTIES
    IMPORTED_LOCATION "${_cache}/vips/bin/libvips-42.dll"
    IMPORTED_IMPLIB "${_cache}/vips/lib/libvips.lib"
    INTERFACE_INCLUDE_DIRECTORIES
      "${_cache}/vips/include;${_cache}/vips/include/glib-2.0;${_cache}/vips/lib/glib-2.0/include")
endif()

# libzip static: ZIP_STATIC, or zip.h declares every function dllimport.
if(NOT TARGET PkgConfig::LIBZIP)
  add_library(PkgConfig::LIBZIP STATIC IMPORTED)
  set_target_properties(PkgConfig::LIBZIP PROPERTIES
    IMPORTED_LOCATION "${_cache}/libzip/lib/libzip.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_cache}/libzip/include"
    INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
    INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;bcrypt;advapi32")
endif()

# libdeflate static: the Office reader's whole entries, as on Linux.
if(NOT TARGET PkgConfig::LIBDEFLATE)
  add_library(PkgConfig::LIBDEFLATE STATIC IMPORTED)
  set_target_properties(PkgConfig::LIBDEFLATE PROPERTIES
    IMPORTED_LOCATION "${_cache}/libdeflate/lib/libdeflate.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_cache}/libdeflate/include")
endif()

# MuPDF with freetype, harfbuzz, jbig2dec, openjpeg and mujs inside libmupdf-third.a; JPEG
# and zlib from the cache. The feature switches are those it was built with.
if(NOT TARGET pixelsieve_mupdf)
  add_library(pixelsieve_mupdf INTERFACE)
  target_include_directories(pixelsieve_mupdf SYSTEM INTERFACE "${_cache}/mupdf/include")
  target_compile_definitions(pixelsieve_mupdf INTERFACE
    FZ_ENABLE_ICC=0 FZ_ENABLE_JS=0 FZ_ENABLE_HTML=0 FZ_ENABLE_EPUB=0)
  # An imported archive that names what it needs, so that the linker meets zlib after MuPDF
  # whatever else brought zlib in first (libzip does, and only MuPDF calls compress()).
  add_library(pixelsieve_mupdf_archive STATIC IMPORTED)
  set_target_properties(pixelsieve_mupdf_archive PROPERTIES
    IMPORTED_LOCATION "${_cache}/mupdf/lib/libmupdf.a"
    INTERFACE_LINK_LIBRARIES
      "${_cache}/mupdf/lib/libmupdf-third.a;${_cache}/libjpeg/lib/libjpeg.a;ZLIB::ZLIB")
  target_link_libraries(pixelsieve_mupdf INTERFACE pixelsieve_mupdf_archive)
endif()

# What a deployed program needs beside the cache's DLLs: the mingw-w64 runtime, where the
# compiler finds it.
set(PIXELSIEVE_WINDOWS_RUNTIME_DLLS)
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
  endif()
  list(APPEND PIXELSIEVE_WINDOWS_RUNTIME_DLLS "${_path}")
endforeach()
unset(_path)
set(PIXELSIEVE_WINDOWS_QT_PLUGINS "${_cache}/qt/plugins")
unset(_cache)
