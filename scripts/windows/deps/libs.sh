# shellcheck shell=bash
# Sourced by build-deps.sh: the small dependencies. Each build_* function runs in a subshell
# with errexit, its output in the step's log, and installs into $CACHE/<name> only.

VIPS_VERSION=1.3.3

# npm_fetch PACKAGE VERSION DEST_DIR: the tarball, checked against the registry's sha512.
npm_fetch() {
  local pkg=$1 version=$2 dest=$3 want tarball got
  want=$(npm view "$pkg@$version" dist.integrity)
  [[ $want == sha512-* ]] || die "$pkg@$version: the registry gives no sha512 integrity ($want)"
  tarball=$(cd "$dest" && npm pack "$pkg@$version" --silent)
  got="sha512-$(openssl dgst -sha512 -binary "$dest/$tarball" | base64 -w0)"
  [[ $got == "$want" ]] || die "$pkg@$version: integrity $got, the registry says $want"
  echo "$pkg@$version $got"
  echo "$dest/$tarball" >"$dest/.last-tarball"
}

build_vips() {
  local w=$WORK/vips out=$CACHE/vips
  rm -rf "$w" "$out" && mkdir -p "$w/bin" "$w/dev" "$out"/{bin,lib,include}
  npm_fetch @img/sharp-libvips-win32-x64 "$VIPS_VERSION" "$w"
  tar -xzf "$(<"$w/.last-tarball")" -C "$w/bin"
  npm_fetch @img/sharp-libvips-dev "$VIPS_VERSION" "$w"
  tar -xzf "$(<"$w/.last-tarball")" -C "$w/dev"
  local b=$w/bin/package d=$w/dev/package
  cp "$b/lib/libvips-42.dll" "$out/bin/"
  cp "$b/lib/libvips.lib" "$out/lib/"
  cp -r "$b/lib/glib-2.0" "$out/lib/"
  # Only vips and glib: the tarball's other headers (libjpeg, freetype, harfbuzz, zlib-ng...)
  # are of other versions than the libraries MuPDF is built with and would shadow them.
  cp -r "$d/include/vips" "$d/include/glib-2.0" "$out/include/"
  cp "$b/versions.json" "$out/versions.json"
  cp "$b/README.md" "$out/README.sharp-libvips.md"
  grep -q '"vips": "8.18.6"' "$out/versions.json" || die "unexpected libvips version in the tarball"
}

build_zlib() {
  local w=$WORK/zlib out=$CACHE/zlib
  rm -rf "$w" "$out"
  fetch_source zlib "" "$w/src"
  # Debian's tarball lacks win32/, which the shared target needs: build the static one only.
  cmake_cross -S "$w/src/tree" -B "$w/build" -DCMAKE_INSTALL_PREFIX="$out"
  cmake --build "$w/build" --target zlibstatic -j "$JOBS"
  mkdir -p "$out/include" "$out/lib"
  cp "$w/src/tree/zlib.h" "$w/build/zconf.h" "$out/include/"
  cp "$w/build/libzlibstatic.a" "$out/lib/libz.a"
}

build_libzip() {
  local w=$WORK/libzip out=$CACHE/libzip
  rm -rf "$w" "$out"
  fetch_source libzip 1.7.3 "$w/src"
  cmake_cross -S "$w/src/tree" -B "$w/build" -DCMAKE_INSTALL_PREFIX="$out" \
    -DBUILD_SHARED_LIBS=OFF -DENABLE_WINDOWS_CRYPTO=ON \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZLIB_INCLUDE_DIR="$CACHE/zlib/include" -DZLIB_LIBRARY="$CACHE/zlib/lib/libz.a"
  cmake --build "$w/build" -j "$JOBS"
  cmake --install "$w/build"
}

# Static, from Debian's source (1.14: a plain Makefile, which names the static archive for a
# mingw compiler libdeflatestatic.lib). The Office reader's whole entries.
build_libdeflate() {
  local w=$WORK/libdeflate out=$CACHE/libdeflate
  rm -rf "$w" "$out"
  fetch_source libdeflate "" "$w/src"
  make -C "$w/src/tree" -j "$JOBS" CC="$CC" AR="$HOST-ar" libdeflatestatic.lib
  mkdir -p "$out/include" "$out/lib"
  cp "$w/src/tree/libdeflate.h" "$out/include/"
  cp "$w/src/tree/libdeflatestatic.lib" "$out/lib/libdeflate.a"
}

build_gtest() {
  local w=$WORK/gtest out=$CACHE/gtest
  rm -rf "$w" "$out"
  cmake_cross -S /usr/src/googletest -B "$w/build" -DCMAKE_INSTALL_PREFIX="$out" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  cmake --build "$w/build" -j "$JOBS"
  cmake --install "$w/build"
}

# Header-only: Debian's headers and CMake package, copied so the find roots stay in the cache.
build_json() {
  local out=$CACHE/json
  rm -rf "$out" && mkdir -p "$out/include" "$out/share/cmake"
  cp -r /usr/include/nlohmann "$out/include/"
  cp -r /usr/share/cmake/nlohmann_json "$out/share/cmake/"
  dpkg-query -W -f='${Version}\n' nlohmann-json3-dev >"$out/VERSION"
}

build_libjpeg() {
  local w=$WORK/libjpeg out=$CACHE/libjpeg simd=OFF
  rm -rf "$w" "$out"
  fetch_source libjpeg-turbo "" "$w/src"
  command -v nasm >/dev/null && simd=ON
  cmake_cross -S "$w/src/tree" -B "$w/build" -DCMAKE_INSTALL_PREFIX="$out" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD="$simd" \
    -DCMAKE_SYSTEM_PROCESSOR=AMD64
  cmake --build "$w/build" -j "$JOBS"
  cmake --install "$w/build"
  rm -rf "${out:?}/bin" "${out:?}/share"
}
