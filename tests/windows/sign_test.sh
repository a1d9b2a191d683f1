#!/usr/bin/env bash
# packaging/windows/sign as a maker's build meets it: a file is signed in place so that the
# certificate verifies it, also with an encrypted key and its password file; without a
# certificate it refuses (or, with --if-configured, leaves the file as it was); a failed
# signing (a wrong key, an unreachable time-stamp server) fails and leaves the file as it
# was, never half-written and never unsigned in silence.
# Usage: sign_test.sh SIGN CERTIFICATE KEY PROGRAM.exe
set -uo pipefail
sign=$(realpath "$1")
cert=$(realpath "$2")
key=$(realpath "$3")
program=$(realpath "$4")

work=$(mktemp -d "${TMPDIR:-/tmp}/tbr-sign-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
echo "wrong horse" >"$work/pass"
openssl pkey -in "$key" -aes256 -passout "file:$work/pass" -out "$work/encrypted.pem"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -keyout "$work/other-key.pem" \
  -out "$work/other-cert.pem" -subj "/CN=another signer" 2>/dev/null

# Each case: its name, the expected exit status, whether the file ends up signed (by the
# certificate) or as it was, then the environment and the arguments of sign.
run_case() {
  local name=$1 expected=$2 outcome=$3
  shift 3
  cp "$program" "$work/program.exe"
  (cd "$work" && env -u TBR_SIGN_CERT -u TBR_SIGN_KEY -u TBR_SIGN_KEY_PASS_FILE \
    -u TBR_SIGN_TIMESTAMP_URL "$@" </dev/null >"$work/out" 2>&1)
  local code=$?
  local result=unchanged
  if ! cmp -s "$program" "$work/program.exe"; then
    result=changed
    osslsigncode verify -CAfile "$cert" -in "$work/program.exe" >/dev/null 2>&1 && result=signed
  fi
  if [ "$code" -ne "$expected" ] || [ "$result" != "$outcome" ]; then
    echo "FAIL: $name: exit $code, file $result; expected exit $expected, file $outcome"
    sed 's/^/  /' "$work/out" | tail -5
    failures=$((failures + 1))
  else
    echo "ok: $name: exit $code, file $result"
  fi
  [ -z "$(find "$work" -name '*.signing')" ] ||
    { echo "FAIL: $name left a partial file"; failures=$((failures + 1)); }
}

run_case "certificate and key" 0 signed \
  TBR_SIGN_CERT="$cert" TBR_SIGN_KEY="$key" "$sign" program.exe
run_case "encrypted key with its password file" 0 signed \
  TBR_SIGN_CERT="$cert" TBR_SIGN_KEY="$work/encrypted.pem" \
  TBR_SIGN_KEY_PASS_FILE="$work/pass" "$sign" program.exe
run_case "no certificate" 2 unchanged "$sign" program.exe
run_case "no certificate, --if-configured" 0 unchanged "$sign" --if-configured program.exe
run_case "certificate without a key" 2 unchanged TBR_SIGN_CERT="$cert" "$sign" program.exe
run_case "a key that is not the certificate's" 1 unchanged \
  TBR_SIGN_CERT="$cert" TBR_SIGN_KEY="$work/other-key.pem" "$sign" program.exe
run_case "a time-stamp server that does not answer" 1 unchanged \
  TBR_SIGN_CERT="$cert" TBR_SIGN_KEY="$key" TBR_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/ \
  "$sign" program.exe

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
