#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; only
# what is missing, through sudo when not root. Usage: install-deps.sh [build|test|bench|windows]
set -euo pipefail

build_pkgs=(
  cmake g++ make pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libbrotli-dev brotli nlohmann-json3-dev libboost-url1.81-dev
  imagemagick
  python3
)
test_pkgs=(
  libgtest-dev clang libclang-rt-14-dev nodejs
  xvfb xauth openbox xdotool x11-utils wmctrl
  dbus-daemon python3-gi python3-dbus gir1.2-glib-2.0 openssl python3-xlib locales
)
# A real locale besides C, for the tests of the languages the page is told.
test_locale=de_DE.UTF-8
bench_pkgs=(chromium python3-xlib)
# The Windows build (scripts/build-windows.sh) and its checks under Wine.
windows_pkgs=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev
  wine wine64 xvfb xauth
)

wanted=("${build_pkgs[@]}")
case "${1:-build}" in
  test) wanted+=("${test_pkgs[@]}") ;;
  bench) wanted+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  windows) wanted+=("${windows_pkgs[@]}") ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The test locale, generated only when missing (locale -a lists it as de_DE.utf8).
case "${1:-build}" in
  test | bench)
    if ! locale -a 2>/dev/null | grep -qix "${test_locale/.UTF-8/.utf8}"; then
      echo "generating the locale $test_locale"
      if grep -qE "^#? *${test_locale} UTF-8\$" /etc/locale.gen 2>/dev/null; then
        "${sudo_cmd[@]}" sed -i -E "s/^# *(${test_locale} UTF-8)\$/\1/" /etc/locale.gen
      else
        echo "$test_locale UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
      fi
      "${sudo_cmd[@]}" locale-gen
    fi
    ;;
esac
