#!/usr/bin/env bash
# Checks the Windows download of a signed build: every program in the zip and in the MSI,
# and the MSI itself, carries a signature that the given certificate verifies; the zip
# and the MSI carry the very same programs; the winget manifests name this MSI (its
# SHA-256, its product code, its version).
# Usage: download_check.sh BUILD_DIR CERTIFICATE
set -uo pipefail
build=$(realpath "$1")
cert=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/tbr-download-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

zip=$(ls "$build"/tbr5400kd-*-windows-x64.zip)
msi=$(ls "$build"/tbr5400kd-*-windows-x64.msi)
unzip -q "$zip" -d "$work/zip"
(cd "$work" && mkdir msi && cd msi && msiextract "$msi" >/dev/null) ||
  fail "msiextract could not unpack $msi"
installed="$work/msi/TBR-5400KD FW-Updater"

verify() {
  if osslsigncode verify -CAfile "$cert" -in "$1" >"$work/verify" 2>&1; then
    echo "ok: signed: ${1#"$work"/}"
  else
    fail "no valid signature on $1"
    sed 's/^/  /' "$work/verify" | tail -5
  fi
}
verify "$msi"
for program in tbr5400kd-updater.exe tbr5400kd-cli.exe tbr5400kd-fwpack.exe; do
  verify "$work"/zip/*/"$program"
  verify "$installed/$program"
  cmp -s "$work"/zip/*/"$program" "$installed/$program" ||
    fail "$program differs between the zip and the MSI"
done
# The rest of the folder too: the MSI installs what the zip holds, nothing more or less.
(cd "$work"/zip/* && find . -type f | sort) >"$work/zip.list"
(cd "$installed" && find . -type f | sort) >"$work/msi.list"
diff -u "$work/zip.list" "$work/msi.list" >"$work/list.diff" ||
  { fail "the zip and the MSI hold different files"; cat "$work/list.diff"; }

# The filled winget manifests.
manifests="$build/winget"
sha=$(sha256sum "$msi" | cut -d' ' -f1)
msiinfo export "$msi" Property | tr -d '\r' >"$work/properties"
code=$(sed -n 's/^ProductCode\t//p' "$work/properties")
version=$(sed -n 's/^ProductVersion\t//p' "$work/properties")
grep -qi "^    InstallerSha256: $sha\$" "$manifests"/*.installer.yaml ||
  fail "the installer manifest does not give the MSI's SHA-256 $sha"
grep -q "ProductCode: \"$code\"" "$manifests"/*.installer.yaml ||
  fail "the installer manifest does not give the MSI's product code $code"
for manifest in "$manifests"/*.yaml; do
  grep -q "^PackageVersion: $version\$" "$manifest" ||
    fail "$(basename "$manifest") does not give the MSI's version $version"
  if grep -n '@[A-Z_]*@' "$manifest"; then
    fail "$(basename "$manifest") has a placeholder left"
  fi
done
python3 - "$manifests" <<'EOF' || fail "a winget manifest is not the YAML winget reads"
import pathlib, sys, yaml
for path in sorted(pathlib.Path(sys.argv[1]).glob("*.yaml")):
    manifest = yaml.safe_load(path.read_text())
    assert manifest["ManifestVersion"] == "1.6.0", path
    assert manifest["PackageIdentifier"] == "TBR5400KD.FWUpdater", path
EOF

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: the zip, the MSI and the winget manifests agree"
