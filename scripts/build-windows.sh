#!/usr/bin/env bash
# Cross-builds the Windows program with Debian's mingw-w64:
# build-windows/tessmaren.exe (GUI subsystem, C and C++ runtimes linked in).
#
# Usage: build-windows.sh [--tests] [--deps-only]
#   --tests      also builds the Windows test programs of tests/windows/
#   --deps-only  stops after the libraries (make test builds them as a step of its own)
# Environment: SCADA_HOST / SCADA_URL as for `make run`, given or not each time:
# without them the program is built for https://localhost:474/, whatever an
# earlier build used; JOBS (default: nproc).
#
# Libraries that Debian ships no mingw build of are built here, once, into
# build-windows-deps/prefix: the Brotli decoder and GoogleTest from their
# Debian source packages (apt-get source through a deb-src list private to
# this build). Header-only libraries come from this machine's Debian
# packages: JSON for Modern C++, and Boost (for Boost.URL, whose compiled part
# the program builds itself, src/shell/core/url_library.cpp).
# Nothing is written outside build-windows-deps/ and build-windows/.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/build-windows-deps"
prefix="$deps/prefix"
out="$root/build-windows"
toolchain="$root/cmake/mingw-w64.cmake"
jobs="${JOBS:-$(nproc)}"
with_tests=OFF
deps_only=no
for arg in "$@"; do
  case "$arg" in
    --tests) with_tests=ON ;;
    --deps-only) deps_only=yes ;;
    *) echo "usage: $0 [--tests] [--deps-only]" >&2; exit 2 ;;
  esac
done

bash "$root/scripts/install-deps.sh" windows

mkdir -p "$deps/src" "$deps/build" "$prefix/include" "$prefix/lib/pkgconfig"

cross_cmake() {  # cross_cmake SOURCE BUILD [CMAKE ARGS...]
  local src="$1" build="$2"
  shift 2
  cmake -S "$src" -B "$build" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DTESSMAREN_WINDOWS_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build.configure.log" ||
    { cat "$build.configure.log" >&2; return 1; }
}

# --- Debian source packages: a deb-src list for this release's main
# component, with apt's lists and cache kept under build-windows-deps/apt.
apt_dir="$deps/apt"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1")

source_lists_ready() {
  [ -f "$apt_dir/updated" ] && return 0
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  # shellcheck disable=SC1091
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
    awk -v suite="$codename" '$2 == suite && $3 == "main" { print "deb-src " $1 " " $2 " " $3 }' |
    sort -u >"$apt_dir/sources.list"
  if [ ! -s "$apt_dir/sources.list" ]; then
    echo "no Debian '$codename' main repository is configured for apt" >&2
    return 1
  fi
  echo "== reading the source package lists of Debian '$codename' (apt-get update, private lists)"
  apt-get "${apt_opts[@]}" -qq update >"$apt_dir/update.log" 2>&1 ||
    { cat "$apt_dir/update.log" >&2; return 1; }
  touch "$apt_dir/updated"
}

# Unpacks the Debian source package (patches applied) once; prints its directory.
debian_source() {  # debian_source PACKAGE
  local pkg="$1" dir
  dir="$(find "$deps/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | sort | tail -n 1)"
  if [ -z "$dir" ]; then
    source_lists_ready >&2
    echo "== fetching Debian's source package $pkg (apt-get source; output in $deps/src/$pkg.log)" >&2
    (cd "$deps/src" && apt-get "${apt_opts[@]}" -qq source "$pkg" >"$deps/src/$pkg.log" 2>&1) ||
      { cat "$deps/src/$pkg.log" >&2; return 1; }
    dir="$(find "$deps/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | sort | tail -n 1)"
  fi
  echo "$dir"
}

# --- Brotli decoder: the static libraries only, installed under the names
# the program's build looks up, with a pkg-config file for a static-only prefix.
if [ ! -f "$prefix/lib/libbrotlidec.a" ]; then
  echo "== building the Brotli decoder for Windows from Debian's source package"
  src="$(debian_source brotli)"
  cross_cmake "$src" "$deps/build/brotli" -DBROTLI_DISABLE_TESTS=ON
  cmake --build "$deps/build/brotli" -j "$jobs" --target brotlidec-static brotlicommon-static >/dev/null
  rm -rf "$prefix/include/brotli"
  cp -r "$src/c/include/brotli" "$prefix/include/"
  cp "$deps/build/brotli/libbrotlicommon-static.a" "$prefix/lib/libbrotlicommon.a"
  cp "$deps/build/brotli/libbrotlidec-static.a" "$prefix/lib/libbrotlidec.a"
  version="$(basename "$src" | sed 's/^brotli-//')"
  cat >"$prefix/lib/pkgconfig/libbrotlidec.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libbrotlidec
Description: Brotli decoder library (static, for Windows)
Version: $version
Libs: -L\${libdir} -lbrotlidec -lbrotlicommon
Cflags: -I\${includedir}
EOF
fi

# --- JSON for Modern C++: header-only, taken from this machine's Debian package.
if [ ! -f "$prefix/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]; then
  cfg="$(dpkg -L nlohmann-json3-dev | grep '/nlohmann_jsonConfig.cmake$' | head -n 1)"
  rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r "$(dirname "$cfg")" "$prefix/share/cmake/nlohmann_json"
fi

# --- Boost: its headers only, from this machine's Debian package (the same
# version as the Linux build's). A link, so that the cross compiler sees boost/
# and none of this machine's other headers.
boost_headers="$(dirname "$(dpkg -L libboost1.81-dev | grep '/boost/version.hpp$' | head -n 1)")"
rm -rf "$prefix/include/boost"
ln -s "$boost_headers" "$prefix/include/boost"

# --- GoogleTest, for the Windows test programs.
if [ "$with_tests" = ON ] && [ ! -f "$prefix/lib/libgtest.a" ]; then
  echo "== building GoogleTest for Windows from Debian's source package"
  src="$(debian_source googletest)"
  cross_cmake "$src" "$deps/build/googletest" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
  cmake --build "$deps/build/googletest" -j "$jobs" >/dev/null
  cmake --install "$deps/build/googletest" >/dev/null
fi

[ "$deps_only" = yes ] && exit 0

# --- The program. Host and URL are both given every time, so neither an
# earlier build's host nor its URL stays in build-windows/'s cache.
echo "== building the Windows program in $out (mingw-w64, $jobs jobs)"
mkdir -p "$out"
cmake -S "$root" -B "$out" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DTESSMAREN_WINDOWS_DEPS="$prefix" -DTESSMAREN_WINDOWS_TESTS="$with_tests" \
  -DTESSMAREN_SCADA_HOST="${SCADA_HOST:-localhost}" -DTESSMAREN_SCADA_URL="${SCADA_URL:-}" \
  >"$out/configure.log" 2>&1 || { cat "$out/configure.log" >&2; exit 1; }
grep -- "SCADA base URL" "$out/configure.log" | sed 's/^-- //'
cmake --build "$out" -j "$jobs"
echo "built $out/tessmaren.exe"
