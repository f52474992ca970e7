#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; only
# what is missing, through sudo when not root. Prints one line when it installs;
# apt's own output goes to build-logs/install-deps.log and is shown only when
# the installation fails.
# Usage: install-deps.sh [GROUP...], groups: build (always), test, bench, windows, package
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
log="$root/build-logs/install-deps.log"

build_pkgs=(
  cmake g++ make pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libwayland-dev wayland-protocols
  libbrotli-dev brotli nlohmann-json3-dev libboost-url1.81-dev
  imagemagick
  python3
)
test_pkgs=(
  libgtest-dev clang libclang-rt-14-dev clang-format-14 nodejs
  xvfb xauth openbox xdotool x11-utils wmctrl
  dbus-daemon python3-gi python3-dbus gir1.2-glib-2.0 openssl python3-xlib locales
  mmdebstrap
  sway mutter wtype grim kwin-wayland plasma-wayland-protocols
)
# A real locale besides C, for the tests of the languages the page is told.
test_locale=de_DE.UTF-8
# The account the end-to-end tests' Wayland sessions run as when the tests run
# as root (sway refuses to run as root).
test_user=tessmaren-e2e
bench_pkgs=(chromium python3-xlib)
# The Windows build (scripts/build-windows.sh) and its checks under Wine.
windows_pkgs=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev
  wine wine64 xvfb xauth
  wixl msitools
)
# The Debian package (scripts/build-deb.sh) and its checks.
package_pkgs=(dpkg-dev lintian appstream desktop-file-utils)

groups=("${@:-build}")
wanted=("${build_pkgs[@]}")
with_locale=no
with_test_user=no
for group in "${groups[@]}"; do
  case "$group" in
    build) ;;
    test) wanted+=("${test_pkgs[@]}"); with_locale=yes; with_test_user=yes ;;
    bench) wanted+=("${test_pkgs[@]}" "${bench_pkgs[@]}"); with_locale=yes; with_test_user=yes ;;
    windows) wanted+=("${windows_pkgs[@]}") ;;
    package) wanted+=("${package_pkgs[@]}") ;;
    *) echo "install-deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
mkdir -p "$(dirname "$log")"
quietly() {  # quietly COMMAND...: output to the log, shown only on failure
  if ! "$@" >>"$log" 2>&1; then
    echo "failed: $*; the last lines of $log:" >&2
    tail -n 60 "$log" >&2
    exit 1
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing ${#missing[@]} packages (${groups[*]}): ${missing[*]}; apt's output in $log"
  # The cross tool chain and Wine are the large part: several hundred megabytes.
  case " ${missing[*]} " in
    *" g++-mingw-w64-x86-64-posix "* | *" wine "* | *" wine64 "*)
      echo "== (the mingw-w64 cross tool chain and Wine are among them: this may take several minutes)" ;;
  esac
  : >"$log"
  quietly "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  quietly "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "$with_test_user" = yes ] && ! id -u "$test_user" >/dev/null 2>&1; then
  echo "== creating the account $test_user for the end-to-end tests' Wayland sessions"
  quietly "${sudo_cmd[@]}" useradd --system --user-group --no-create-home \
    --home-dir /nonexistent --shell /usr/sbin/nologin "$test_user"
fi

# The test locale, generated only when missing (locale -a lists it as de_DE.utf8).
if [ "$with_locale" = yes ] && ! locale -a 2>/dev/null | grep -qix "${test_locale/.UTF-8/.utf8}"; then
  echo "== generating the locale $test_locale; output in $log"
  if grep -qE "^#? *${test_locale} UTF-8\$" /etc/locale.gen 2>/dev/null; then
    "${sudo_cmd[@]}" sed -i -E "s/^# *(${test_locale} UTF-8)\$/\1/" /etc/locale.gen
  else
    echo "$test_locale UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  quietly "${sudo_cmd[@]}" locale-gen
fi
