# Cross-compiles for Windows x64 with Debian's mingw-w64, POSIX-thread variant (std::thread
# needs it), against the dependency cache that scripts/windows/build-deps.sh fills:
#   cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64-x86_64.cmake ...
# The cache is $PIXELSIEVE_WINDOWS_CACHE (variable or environment), default
# ~/.cache/pixelsieve-windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(PIXELSIEVE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PIXELSIEVE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PIXELSIEVE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PIXELSIEVE_MINGW_TRIPLE}-windres)
# CMake cannot derive the binutils prefix from a compiler name ending in -posix.
set(CMAKE_AR ${PIXELSIEVE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${PIXELSIEVE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${PIXELSIEVE_MINGW_TRIPLE}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${PIXELSIEVE_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

if(NOT PIXELSIEVE_WINDOWS_CACHE)
  if(DEFINED ENV{PIXELSIEVE_WINDOWS_CACHE} AND NOT "$ENV{PIXELSIEVE_WINDOWS_CACHE}" STREQUAL "")
    set(PIXELSIEVE_WINDOWS_CACHE "$ENV{PIXELSIEVE_WINDOWS_CACHE}")
  else()
    set(PIXELSIEVE_WINDOWS_CACHE "$ENV{HOME}/.cache/pixelsieve-windows")
  endif()
endif()
# try_compile projects read this file again without the caller's cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PIXELSIEVE_WINDOWS_CACHE)

# One prefix per dependency. A build of one of them (Qt's, beside the others) names its own
# roots in PIXELSIEVE_WINDOWS_FIND_ROOTS, so what it finds does not depend on what else is
# already in the cache.
if(DEFINED ENV{PIXELSIEVE_WINDOWS_FIND_ROOTS})
  set(_pixelsieve_roots "$ENV{PIXELSIEVE_WINDOWS_FIND_ROOTS}")
else()
  set(_pixelsieve_roots)
  foreach(dep IN ITEMS qt vips zlib libzip libjpeg mupdf gtest json)
    list(APPEND _pixelsieve_roots "${PIXELSIEVE_WINDOWS_CACHE}/${dep}")
  endforeach()
endif()
set(CMAKE_FIND_ROOT_PATH ${_pixelsieve_roots} /usr/${PIXELSIEVE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the cache's .pc files only, never the host's.
set(_pixelsieve_pc)
foreach(root IN LISTS _pixelsieve_roots)
  list(APPEND _pixelsieve_pc "${root}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" _pixelsieve_pc "${_pixelsieve_pc}")
set(ENV{PKG_CONFIG_LIBDIR} "${_pixelsieve_pc}")
set(ENV{PKG_CONFIG_PATH} "")

# Qt's moc, rcc and uic come from Debian's qt6-base-dev of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Test programs run under Wine with the cache's DLLs on WINEPATH (gtest_discover_tests, CTest).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
