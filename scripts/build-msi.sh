#!/usr/bin/env bash
# Builds the Windows installer: build-windows/tessmaren-<version>-x64.msi, a
# per-machine MSI made with wixl (Debian's msitools) from packaging/windows/tessmaren.wxs.
#
# Usage: build-msi.sh [--tests]     builds the program (build-windows.sh, which gets
#                                   --tests) and packs it
#        build-msi.sh --pack-only EXE VERSION OUTPUT
#                                   packs another build of the program (the installer
#                                   tests make other builds' installers this way)
# Environment: SCADA_HOST / SCADA_URL and JOBS as for build-windows.sh.
#
# wixl lacks three things the installer needs; all are standard Windows
# Installer tables, set right in the wixl output with msibuild:
#   - MsiShortcutProperty: the Start-menu shortcut carries the AppUserModelID
#     com.tessmaren.runtime (WiX's ShortcutProperty has no wixl counterpart);
#   - the upgrade row includes the version being installed (WiX's
#     AllowSameVersionUpgrades): the host is part of the build, so two builds of
#     one version for different servers are usual, and the later replaces the
#     earlier instead of being installed beside it;
#   - RemoveExistingProducts right after InstallValidate, where wixl puts it
#     only when the package schedules no action of its own: the old copy goes
#     before the new files are laid down, so an equal file version of another
#     build never keeps the old file.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-windows"

pack() {  # pack EXE VERSION OUTPUT
  local exe="$1" version="$2" output="$3" work
  work="$(mktemp -d "$out/msi.XXXXXX")"
  # wixl takes the files by paths relative to where it runs (absolute ones fail).
  cp "$exe" "$work/tessmaren.exe"
  cp "$out/runtime_notice.dll" "$work/"
  cp "$root/icons/icon.ico" "$work/tessmaren.ico"
  cp "$root/icons/128x128.png" "$work/tessmaren.png"
  (cd "$work" && wixl -a x64 -o tessmaren.msi \
    -D Version="$version" -D ExeSource=tessmaren.exe -D IconSource=tessmaren.ico \
    -D ToastIconSource=tessmaren.png -D NoticeDllSource=runtime_notice.dll \
    "$root/packaging/windows/tessmaren.wxs")

  printf '%s\r\n' \
    $'MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue' \
    $'s72\ts72\ts0\ts0' \
    $'MsiShortcutProperty\tMsiShortcutProperty' \
    $'AppUserModelID\tStartMenuShortcut\tSystem.AppUserModel.ID\tcom.tessmaren.runtime' \
    >"$work/MsiShortcutProperty.idt"
  msibuild "$work/tessmaren.msi" -i "$work/MsiShortcutProperty.idt"
  # The upgrade row again with 513: migrate feature states (1), and the maximum
  # version included (512). Attributes is part of the row's key: delete and insert.
  local upgrade_code
  upgrade_code="$(msiinfo export "$work/tessmaren.msi" Upgrade | tr -d '\r' |
    awk -F'\t' '$7 == "WIX_UPGRADE_DETECTED" { print $1 }')"
  [ -n "$upgrade_code" ] || { echo "build-msi.sh: wixl wrote no upgrade row" >&2; exit 1; }
  msibuild "$work/tessmaren.msi" \
    -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'" \
    -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`)
        VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')" \
    -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1401 WHERE \`Action\` = 'RemoveExistingProducts'"
  mv "$work/tessmaren.msi" "$output"
  rm -rf "$work"
}

if [ "${1:-}" = --pack-only ]; then
  [ $# -eq 4 ] || { echo "usage: $0 --pack-only EXE VERSION OUTPUT" >&2; exit 2; }
  pack "$2" "$3" "$4"
  exit 0
fi

bash "$root/scripts/build-windows.sh" "$@"
version="$(cat "$out/project-version")"
msi="$out/tessmaren-$version-x64.msi"
rm -f "$out"/tessmaren-*-x64.msi
pack "$out/tessmaren.exe" "$version" "$msi"
base_url="$(sed -n 's/.*scada_base_url = "\([^"]*\)".*/\1/p' "$out/generated/settings/build_config.h")"
echo "built ${msi#"$root"/} ($version, for $base_url)"
