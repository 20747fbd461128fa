# shellcheck shell=bash
# Sourced by build-deps.sh: Qt 6.4.2 (qt6-base), shared, with only Core, Gui, Widgets and
# Test and what they need; then the TGA plugin from qt6-imageformats. moc, rcc and uic are
# Debian's own 6.4.2 host tools, so nothing is built for the host.

QT_VERSION=6.4.2

check_host_qt() {
  local host
  host=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
  [[ ${host%%+*} == "$QT_VERSION" ]] ||
    die "host Qt tools are $host; the Windows Qt is $QT_VERSION and needs the same moc"
}

build_qt() {
  local w=$WORK/qt out=$CACHE/qt
  check_host_qt
  rm -rf "$w" "$out"
  fetch_source qt6-base "$QT_VERSION" "$w/src"
  # Only Qt's own prefix: the other dependencies land in the cache while Qt configures.
  export PIXELSIEVE_WINDOWS_FIND_ROOTS=$out
  mkdir -p "$w/build"
  cd "$w/build" || return
  # Debian's tarball removed src/3rdparty/{sqlite,wintab,...}: no SQL, no tablet events.
  "$w/src/tree/configure" -prefix "$out" -qt-host-path /usr -xplatform win32-g++ \
    -release -shared -nomake tests -nomake examples \
    -no-opengl -no-dbus -no-icu \
    -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-xml \
    -no-feature-concurrent -no-feature-tabletevent -no-feature-vulkan \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype -qt-doubleconversion \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  cmake --build . --parallel "$JOBS"
  cmake --install .
  # The plugins this build must have for a window and for offscreen tests.
  local p
  for p in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll \
    plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll; do
    [[ -f $out/$p ]] || die "Qt installed no $p"
  done
}

# Only the TGA plugin (BMP and ICO are in qt6-base), copied into Qt's plugin folder: Qt loads
# it at run time, nothing links it. build-deps.sh builds it again whenever Qt is built.
build_qt_imageformats() {
  local w=$WORK/qt-imageformats out=$CACHE/qt
  rm -rf "$w"
  fetch_source qt6-imageformats "$QT_VERSION" "$w/src"
  export PIXELSIEVE_WINDOWS_FIND_ROOTS=$out
  cmake_cross -S "$w/src/tree" -B "$w/build" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  cmake --build "$w/build" --parallel "$JOBS" --target QTgaPlugin
  mkdir -p "$out/plugins/imageformats"
  cp "$w/build/plugins/imageformats/qtga.dll" "$out/plugins/imageformats/"
}
