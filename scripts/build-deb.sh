#!/usr/bin/env bash
# Builds the Debian package of the program: build-package/tessmaren_<version>_<arch>.deb.
#
# The program is built with Debian's hardening flags (dpkg-buildflags), installed
# stripped under /usr, and packed with dpkg's own tools: dpkg-shlibdeps computes the
# library dependencies, dpkg-gencontrol writes the control file from
# packaging/debian/control, dpkg-deb builds the archive. The version is the
# project's (CMakeLists.txt). The desktop entry, the AppStream metadata and the
# package itself (lintian) are checked before the script says it is done.
#
# Environment: SCADA_HOST / SCADA_URL as for `make run`, given or not each time:
# without them the package is built for https://localhost:474/, whatever an
# earlier build used; JOBS (default: nproc); SOURCE_DATE_EPOCH (default: the time
# of the last commit), which dates the changelog and the AppStream release.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-package"
stage="$build/deb"
pkgroot="$stage/debian/tessmaren"
jobs="${JOBS:-$(nproc)}"
mkdir -p "$build"
cd "$root"

export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"

# Debian's build flags, with all hardening (fortify, relro and bind-now, PIE).
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
cmake --preset package \
  -DTESSMAREN_SCADA_HOST="${SCADA_HOST:-localhost}" -DTESSMAREN_SCADA_URL="${SCADA_URL:-}" \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
grep -- "SCADA base URL" "$build/configure.log" | sed 's/^-- //'
cmake --build "$build" -j "$jobs"

version="$(cat "$build/project-version")"
base_url="$(sed -n 's/.*scada_base_url = "\([^"]*\)".*/\1/p' "$build/generated/settings/build_config.h")"

# --- the package's files: what `cmake --install` installs, stripped, and
# Debian's documentation files.
rm -rf "$stage"
mkdir -p "$stage/debian"
DESTDIR="$pkgroot" cmake --install "$build" --strip >/dev/null
strip --remove-section=.comment --remove-section=.note "$pkgroot/usr/bin/tessmaren"
gzip -9n "$pkgroot/usr/share/man/man1/tessmaren.1"
cp packaging/debian/control "$stage/debian/control"
cat >"$stage/debian/changelog" <<EOF
tessmaren ($version) unstable; urgency=medium

  * Built for the SCADA server $base_url.

 -- Tessmaren <packaging@tessmaren.com>  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
EOF
doc="$pkgroot/usr/share/doc/tessmaren"
install -d "$doc"
install -m 0644 packaging/debian/copyright "$doc/copyright"
gzip -9n <"$stage/debian/changelog" >"$doc/changelog.gz"
find "$pkgroot" -type d -exec chmod 0755 {} +
find "$pkgroot" -type f -exec chmod 0644 {} +
chmod 0755 "$pkgroot/usr/bin/tessmaren"
find "$pkgroot" -exec touch --no-dereference -d "@$SOURCE_DATE_EPOCH" {} +

# --- control file: dependencies computed from the program's libraries.
(
  cd "$stage"
  mkdir -p debian/tessmaren/DEBIAN  # marks the package's root for dpkg-shlibdeps
  dpkg-shlibdeps -Tdebian/substvars debian/tessmaren/usr/bin/tessmaren
  printf "misc:Depends=\ntessmaren:ScadaUrl=%s\n" "$base_url" >>debian/substvars
  dpkg-gencontrol -ptessmaren -Pdebian/tessmaren -Tdebian/substvars
  (cd debian/tessmaren && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
    >debian/tessmaren/DEBIAN/md5sums
  chmod 0644 debian/tessmaren/DEBIAN/control debian/tessmaren/DEBIAN/md5sums
)

rm -f "$build"/tessmaren_*.deb
dpkg-deb --root-owner-group -Zxz --build "$pkgroot" "$build" >/dev/null
deb="$(ls "$build"/tessmaren_*.deb)"

# --- checks: the desktop entry, the AppStream metadata, and lintian (errors fail).
desktop-file-validate "$pkgroot/usr/share/applications/com.tessmaren.runtime.desktop"
appstreamcli validate --no-net --pedantic "$pkgroot/usr/share/metainfo/com.tessmaren.runtime.metainfo.xml" >"$build/appstream.log" 2>&1 ||
  { cat "$build/appstream.log" >&2; exit 1; }
lintian --fail-on error "$deb" | tee "$build/lintian.log"
echo "built ${deb#"$root"/} ($version, for $base_url)"
