# Every external library, found once here.

# Windows: the cross-built dependency cache (scripts/windows/build-deps.sh) gives the same
# target names; the metafile libraries are not among them (the decoder helper draws with
# Windows' own GDI+ there).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/cache-targets.cmake)
  find_package(Threads REQUIRED)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Test)
  find_package(nlohmann_json 3.10 REQUIRED)
  if(PIXELSIEVE_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ZLIB REQUIRED)

pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBWMF REQUIRED IMPORTED_TARGET libwmf)
# The PNG writer's deflate (engine/image/PngEncoder, Linux only) and the Office reader's whole
# entries.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)

find_path(EMF2SVG_INCLUDE_DIR emf2svg.h REQUIRED)
find_library(EMF2SVG_LIBRARY emf2svg REQUIRED)

# Debian ships MuPDF as static archives with a stale mupdf.pc: link its parts by hand.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIBRARY NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIBRARY NAMES libmupdf-third.a mupdf-third REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET
  freetype2 harfbuzz libopenjp2 libjpeg jbig2dec mujs gumbo zlib)
add_library(pixelsieve_mupdf INTERFACE)
target_include_directories(pixelsieve_mupdf SYSTEM INTERFACE ${MUPDF_INCLUDE_DIR})
target_compile_definitions(pixelsieve_mupdf INTERFACE FZ_ENABLE_ICC=0)
target_link_libraries(pixelsieve_mupdf INTERFACE
  ${MUPDF_LIBRARY} ${MUPDF_THIRD_LIBRARY} PkgConfig::MUPDF_DEPS m)

if(PIXELSIEVE_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
