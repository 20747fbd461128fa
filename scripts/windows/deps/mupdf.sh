# shellcheck shell=bash
# Sourced by build-deps.sh: MuPDF 1.21.1, static, with the thirdparty libraries that Debian's
# tarball leaves out put back from Debian's own source packages and built by MuPDF's Makethird.
# zlib and libjpeg come from the cache (MuPDF's "system" libraries), so nothing is linked twice.

# MuPDF folder under thirdparty/ <- Debian source package.
MUPDF_THIRDPARTY=(
  freetype:freetype
  harfbuzz:harfbuzz
  jbig2dec:jbig2dec
  openjpeg:openjpeg2
  mujs:mujs
)

# Empty document for MuPDF's HTML5 path (gumbo-parser cannot be fetched from Debian): HTML and
# EPUB are compiled out, but xml.c still references these three functions.
write_gumbo_stub() {
  cat >"$1" <<'EOF'
#include <gumbo.h>
static GumboNode empty_document = { .type = GUMBO_NODE_DOCUMENT };
static GumboOutput empty_output = { .document = &empty_document, .root = &empty_document };
GumboOutput *gumbo_parse_with_options(const GumboOptions *options, const char *buffer,
                                      size_t buffer_length)
{
	(void)options; (void)buffer; (void)buffer_length;
	return &empty_output;
}
void gumbo_destroy_output(const GumboOptions *options, GumboOutput *output)
{
	(void)options; (void)output;
}
const char *gumbo_normalized_tagname(GumboTag tag)
{
	(void)tag;
	return "";
}
EOF
}

# Debian's openjpeg2 has only the CMake templates of these two headers.
write_openjpeg_config() {
  local dir=$1 version=$2 major minor build
  IFS=. read -r major minor build <<<"$version"
  cat >"$dir/opj_config.h" <<EOF
#define OPJ_HAVE_STDINT_H 1
#define OPJ_VERSION_MAJOR $major
#define OPJ_VERSION_MINOR $minor
#define OPJ_VERSION_BUILD $build
EOF
  cat >"$dir/opj_config_private.h" <<EOF
#define OPJ_HAVE_INTTYPES_H 1
#define OPJ_PACKAGE_VERSION "$version"
#define OPJ_HAVE_MALLOC_H
#define OPJ_HAVE__ALIGNED_MALLOC
EOF
}

build_mupdf() {
  local w=$WORK/mupdf out=$CACHE/mupdf src entry dir pkg
  rm -rf "$w" "$out"
  fetch_source mupdf 1.21.1 "$w/mupdf"
  src=$w/mupdf/tree
  for entry in "${MUPDF_THIRDPARTY[@]}"; do
    dir=${entry%%:*} pkg=${entry#*:}
    fetch_source "$pkg" "" "$w/$pkg"
    rm -rf "${src:?}/thirdparty/$dir"
    mv "$w/$pkg/tree" "$src/thirdparty/$dir"
  done

  local opj=$src/thirdparty/openjpeg/src/lib/openjp2 opj_version
  opj_version=$(awk -F'[ )]' '/^set\(OPENJPEG_VERSION_(MAJOR|MINOR|BUILD)/ {v = v (v ? "." : "") $2}
    END {print v}' "$src/thirdparty/openjpeg/CMakeLists.txt")
  [[ $opj_version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "openjpeg version not found ($opj_version)"
  write_openjpeg_config "$opj" "$opj_version"

  # jbig2.h defines inline away when it thinks it is missing; under mingw that turns the CRT's
  # extern inline helpers into duplicate definitions.
  sed -i 's/^#ifndef inline$/#if !defined(inline) \&\& !defined(__GNUC__)/' \
    "$src/thirdparty/jbig2dec/jbig2.h"
  grep -q 'defined(__GNUC__)' "$src/thirdparty/jbig2dec/jbig2.h" || die "jbig2.h inline guard not patched"

  # pdf_mark_list_push loses its first eight marks when the list outgrows its local array:
  # page trees deeper than that then read freed or unset memory as marks and, on Windows'
  # heap, fail with "cycle in page tree". MuPDF's later releases copy the array; so do we.
  perl -0pi -e 's/(\t\tif \(marks->list == marks->local_list\)\n)(\t\t\tmarks->list = fz_malloc_array\(ctx, newsize, int\);\n)/$1\t\t{\n$2\t\t\tmemcpy(marks->list, marks->local_list, sizeof(marks->local_list));\n\t\t}\n/' \
    "$src/source/pdf/pdf-object.c"
  grep -q 'memcpy(marks->list, marks->local_list' "$src/source/pdf/pdf-object.c" \
    || die "pdf_mark_list_push not patched"

  # MuPDF's own openjpeg (Linux builds link the system one) allocates through one global
  # context in load-jpx.c, guarded by fz_lock: engine/MupdfContext gives every context one
  # shared set of locks, so the source stays as Debian ships it.
  mkdir -p "$w/gumbo/include"
  cp /usr/include/gumbo.h /usr/include/tag_enum.h "$w/gumbo/include/"
  write_gumbo_stub "$w/gumbo/gumbo_stub.c"

  local flags=(
    OS=MINGW build=release
    CC="$CC" CXX="$CXX" AR="$HOST-gcc-ar-posix" RANLIB="$HOST-gcc-ranlib-posix"
    PKG_CONFIG=false
    HAVE_X11=no HAVE_GLUT=no HAVE_CURL=no HAVE_OBJCOPY=no HAVE_LIBCRYPTO=no
    # ZLIB_CFLAGS too: thirdparty/extract takes zlib's flags from there.
    USE_SYSTEM_ZLIB=yes SYS_ZLIB_CFLAGS="-I$CACHE/zlib/include" ZLIB_CFLAGS="-I$CACHE/zlib/include"
    USE_SYSTEM_LIBJPEG=yes SYS_LIBJPEG_CFLAGS="-I$CACHE/libjpeg/include"
    USE_SYSTEM_GUMBO=yes SYS_GUMBO_CFLAGS="-I$w/gumbo/include"
    USE_SYSTEM_LCMS2=yes SYS_LCMS2_CFLAGS=
    XCFLAGS="-DFZ_ENABLE_ICC=0 -DFZ_ENABLE_JS=0 -DFZ_ENABLE_HTML=0 -DFZ_ENABLE_EPUB=0 -DTOFU -DTOFU_CJK -DTOFU_BASE14 -DTOFU_SIL"
  )
  make -C "$src" -j "$JOBS" "${flags[@]}" libs

  local lib=$src/build/release
  "$CC" -O2 -c -I"$w/gumbo/include" "$w/gumbo/gumbo_stub.c" -o "$w/gumbo/gumbo_stub.o"
  "$HOST-gcc-ar-posix" rs "$lib/libmupdf-third.a" "$w/gumbo/gumbo_stub.o"

  mkdir -p "$out/lib" "$out/include"
  cp "$lib/libmupdf.a" "$lib/libmupdf-third.a" "$out/lib/"
  cp -r "$src/include/mupdf" "$out/include/"
  # MuPDF's openjpeg and jbig2dec are inside libmupdf-third.a; no header of theirs is public.
  # The log keeps every build's lines: the last one of each package is this build's.
  tac "$LOGS/sources.txt" | grep -E '^(mupdf|freetype|harfbuzz|jbig2dec|openjpeg2|mujs) ' \
    | awk '!seen[$1]++' | sort >"$out/SOURCES"
}
