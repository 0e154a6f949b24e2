#!/usr/bin/env bash
# Cross-builds, for the Windows lane, the libraries Debian ships no Windows
# build of: FreeType, libwebp, GLFW and Dear ImGui (with its GLFW and OpenGL 3
# backends) from Debian's own source packages at exactly the versions installed
# for Linux, and GoogleTest from /usr/src/googletest.
# They go into .cache/windows/prefix; each is rebuilt only when its Debian
# version changes. Also makes the lane's wine prefix once.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/../.."
root=$(pwd)

command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "windows-libs: no MinGW-w64, skipped"; exit 0; }

cache=.cache/windows
prefix=$cache/prefix
mkdir -p "$cache/src" "$prefix"
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"
fi

version_of() { dpkg-query -W -f='${source:Version}' "$1"; }
stamp_ok() { [ -f "$prefix/.$1.version" ] && [ "$(cat "$prefix/.$1.version")" = "$2" ]; }

# Source entries for `apt-get source`, derived from the machine's own deb
# entries, in a file of ours so the machine's files stay as they are.
ensure_deb_src() {
  local ours=/etc/apt/sources.list.d/vesperine-deb-src.sources
  local ours_list=/etc/apt/sources.list.d/vesperine-deb-src.list
  [ -e "$ours" ] || [ -e "$ours_list" ] && return 0
  if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
    local tmp; tmp=$(mktemp)
    for f in /etc/apt/sources.list.d/*.sources; do
      # Only stanzas that carry plain deb entries, turned into deb-src.
      awk 'BEGIN { RS = ""; ORS = "\n\n"; FS = "\n" }
           { keep = 0; out = ""
             for (i = 1; i <= NF; i++) {
               line = $i
               if (line ~ /^Types:/) {
                 n = split(substr(line, 7), t, /[ \t]+/)
                 for (j = 1; j <= n; j++) if (t[j] == "deb") keep = 1
                 line = "Types: deb-src"
               }
               out = out (i > 1 ? "\n" : "") line
             }
             if (keep) print out }' "$f" >>"$tmp"
    done
    $SUDO install -m 644 "$tmp" "$ours"
    rm -f "$tmp"
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee "$ours_list" >/dev/null
  fi
  $SUDO apt-get update -qq -o DPkg::Lock::Timeout=600
}

# Unpacks Debian's source package <name>=<version> (patches applied) into
# .cache/windows/src and prints its folder.
debian_source() {
  local name=$1 version=$2
  local dir="$cache/src/$name-$version"
  if [ ! -f "$dir/.unpacked" ]; then
    ensure_deb_src >&2
    rm -rf "$dir" "$cache/src/dl"
    mkdir -p "$cache/src/dl"
    (cd "$cache/src/dl" && apt-get source -qq "$name=$version") >"$cache/src/$name.log" 2>&1 ||
      { cat "$cache/src/$name.log" >&2; exit 1; }
    local unpacked
    unpacked=$(find "$cache/src/dl" -mindepth 1 -maxdepth 1 -type d | head -1)
    mv "$unpacked" "$dir"
    rm -rf "$cache/src/dl"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# Configures, builds and installs one library; its output goes to a log that is
# shown only when something fails. With a target other than "all", only that
# target is built and nothing is installed: the caller copies what it needs
# from the build folder and removes it.
cross_cmake() {
  local src=$1 build=$2 target=$3; shift 3
  local log="$build.log"
  rm -rf "$build"
  if ! { cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
           -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$root/$prefix" -DBUILD_SHARED_LIBS=OFF \
           "${launcher[@]}" "$@" &&
         if [ "$target" = all ]; then
           cmake --build "$build" -j "$jobs" && cmake --install "$build"
         else
           cmake --build "$build" -j "$jobs" --target "$target"
         fi; } >"$log" 2>&1; then
    tail -40 "$log" >&2
    exit 1
  fi
  rm -f "$log"
  [ "$target" = all ] && rm -rf "$build"
  return 0
}

v=$(version_of libfreetype-dev)
if ! stamp_ok freetype "$v"; then
  echo "windows-libs: building FreeType $v"
  src=$(debian_source freetype "$v")
  # TrueType and OpenType faces need none of the optional compressors or shapers.
  cross_cmake "$src" "$cache/build-freetype" all -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  echo "$v" >"$prefix/.freetype.version"
fi

v=$(version_of libwebp-dev)
if ! stamp_ok libwebp "$v"; then
  echo "windows-libs: building libwebp $v"
  src=$(debian_source libwebp "$v")
  # Only libwebp itself (encoder and decoder): the program uses neither the
  # decoder-only, demux nor mux libraries, and the decoder-only one would
  # compile the decoder a second time.
  cross_cmake "$src" "$cache/build-libwebp" webp -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
    -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
  mkdir -p "$prefix/include/webp" "$prefix/lib"
  cp "$src"/src/webp/{decode,encode,types}.h "$prefix/include/webp/"
  cp "$cache/build-libwebp/libwebp.a" "$prefix/lib/"
  rm -rf "$cache/build-libwebp"
  echo "$v" >"$prefix/.libwebp.version"
fi

v=$(version_of googletest)
if ! stamp_ok googletest "$v"; then
  echo "windows-libs: building GoogleTest $v"
  cross_cmake /usr/src/googletest "$cache/build-googletest" all -Dgtest_disable_pthreads=OFF
  echo "$v" >"$prefix/.googletest.version"
fi

v=$(version_of libglfw3-dev)
if ! stamp_ok glfw "$v"; then
  echo "windows-libs: building GLFW $v"
  src=$(debian_source glfw3 "$v")
  cross_cmake "$src" "$cache/build-glfw" all -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF \
    -DGLFW_BUILD_DOCS=OFF
  echo "$v" >"$prefix/.glfw.version"
fi

# Dear ImGui has no build system of its own; Debian's Makefile builds it for
# Linux against libstb, which has no Windows build here, so it is compiled
# directly, with its own copies of stb_truetype and stb_rect_pack, the GLFW and
# OpenGL 3 backends and the std::string helpers. The headers go where Debian puts
# them (include/imgui, include/imgui/backends), so the program's includes are
# the same on both systems. Needs GLFW's headers, so it comes after GLFW.
v=$(version_of libimgui-dev)
if ! stamp_ok imgui "$v"; then
  echo "windows-libs: building Dear ImGui $v"
  src=$(debian_source imgui "$v")
  build="$cache/build-imgui"
  rm -rf "$build"
  mkdir -p "$build"
  cxx=(x86_64-w64-mingw32-g++-posix)
  command -v ccache >/dev/null && cxx=(ccache "${cxx[@]}")
  sources=(imgui.cpp imgui_demo.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp
           backends/imgui_impl_glfw.cpp backends/imgui_impl_opengl3.cpp misc/cpp/imgui_stdlib.cpp)
  pids=()
  for f in "${sources[@]}"; do
    "${cxx[@]}" -std=c++17 -O2 -DNDEBUG -I"$src" -I"$prefix/include" -c "$src/$f" \
      -o "$build/$(basename "$f" .cpp).o" >>"$build.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  if [ "$failed" -ne 0 ]; then
    tail -40 "$build.log" >&2
    exit 1
  fi
  x86_64-w64-mingw32-ar rcs "$build/libimgui.a" "$build"/*.o
  rm -rf "$prefix/include/imgui"
  mkdir -p "$prefix/include/imgui/backends" "$prefix/lib"
  cp "$src"/*.h "$src"/misc/cpp/imgui_stdlib.h "$prefix/include/imgui/"
  cp "$src"/backends/imgui_impl_glfw.h "$src"/backends/imgui_impl_opengl3.h \
     "$src"/backends/imgui_impl_opengl3_loader.h "$prefix/include/imgui/backends/"
  cp "$build/libimgui.a" "$prefix/lib/"
  rm -rf "$build" "$build.log"
  echo "$v" >"$prefix/.imgui.version"
fi

scripts/wine-run --make-prefix
