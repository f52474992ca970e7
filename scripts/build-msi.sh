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
# wixl lacks five things the installer needs; all are standard Windows
# Installer tables, set right in the wixl output with msibuild:
#   - MsiShortcutProperty: both shortcuts (Start menu, and Startup with AUTOSTART=1)
#     carry the AppUserModelID com.tessmaren.runtime and the toast activator's CLSID
#     (WiX's ShortcutProperty has no wixl counterpart);
#   - the upgrade row includes the version being installed (WiX's
#     AllowSameVersionUpgrades): the host is part of the build, so two builds of
#     one version for different servers are usual, and the later replaces the
#     earlier instead of being installed beside it;
#   - RemoveExistingProducts right after InstallValidate, where wixl puts it
#     only when the package schedules no action of its own: the old copy goes
#     before the new files are laid down, so an equal file version of another
#     build never keeps the old file;
#   - the Startup shortcut's component condition, AUTOSTART = "1" (wixl reads no
#     Condition under Component);
#   - AUTOSTART among the secure properties (wixl reads no Property/@Secure): the
#     value given on the command line reaches the per-machine part of the install
#     also when it is started by a user who is not an administrator.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-windows"
# The toast activator's CLSID, defined once, in the program's source.
clsid="$(sed -n '/toast_activator_clsid_text/,/;/ s/.*L"\({[0-9A-F-]*}\)".*/\1/p' \
  "$root/src/shell/win32/toast_activator.h")"
[[ "$clsid" =~ ^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$ ]] ||
  { echo "build-msi.sh: no toast activator CLSID in src/shell/win32/toast_activator.h" >&2; exit 1; }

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
    -D ToastActivatorClsid="$clsid" \
    "$root/packaging/windows/tessmaren.wxs")

  local shortcut
  {
    printf '%s\r\n' \
      $'MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue' \
      $'s72\ts72\ts0\ts0' \
      $'MsiShortcutProperty\tMsiShortcutProperty'
    for shortcut in StartMenuShortcut StartupShortcut; do
      printf '%s\t%s\t%s\t%s\r\n' \
        "${shortcut}AppUserModelID" "$shortcut" System.AppUserModel.ID com.tessmaren.runtime \
        "${shortcut}ToastActivator" "$shortcut" System.AppUserModel.ToastActivatorCLSID "$clsid"
    done
  } >"$work/MsiShortcutProperty.idt"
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
    -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1401 WHERE \`Action\` = 'RemoveExistingProducts'" \
    -q "UPDATE \`Component\` SET \`Condition\` = 'AUTOSTART = \"1\"' WHERE \`Component\` = 'Autostart'"
  local secure
  secure="$(msiinfo export "$work/tessmaren.msi" Property | tr -d '\r' |
    awk -F'\t' '$1 == "SecureCustomProperties" { print $2 }')"
  [ -n "$secure" ] || { echo "build-msi.sh: wixl wrote no secure properties" >&2; exit 1; }
  msibuild "$work/tessmaren.msi" \
    -q "UPDATE \`Property\` SET \`Value\` = '$secure;AUTOSTART' WHERE \`Property\` = 'SecureCustomProperties'"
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
