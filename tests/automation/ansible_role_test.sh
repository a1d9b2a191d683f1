#!/bin/bash
# The Ansible role against localhost (local connection), with the command-line updater's
# simulated unit kept in a state file between runs: an update (changed), the same again
# (ok: nothing written, exit 6), --reinstall (changed) and a package whose signature is
# not its own (failed, with the updater's reason).
# Usage: ansible_role_test.sh CLI FWPACK ROLES_DIR TEST_KEY
set -u
cli=$1 fwpack=$2 roles=$3 key=$4
if ! command -v ansible-playbook >/dev/null 2>&1; then
  echo "SKIP: ansible-playbook is not installed (scripts/lib/deps.sh lists it)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$fwpack" build -o "$work/fw.bin" kind=1,size=4096,version=1.05 kind=2,size=2048,version=1.05 \
  >/dev/null || exit 1
"$fwpack" sign --secret "$key" "$work/fw.bin" >/dev/null || exit 1
# Another package under the signature of the first.
"$fwpack" build -o "$work/changed.bin" kind=1,size=4096,version=1.06 \
  kind=2,size=2048,version=1.06 >/dev/null || exit 1
cp "$work/fw.bin.minisig" "$work/changed.bin.minisig"

# Everything the runs write stays in the work folder; durations shrunk (test rig).
export ANSIBLE_HOME="$work/ansible" ANSIBLE_LOCAL_TEMP="$work/ansible/tmp"
export ANSIBLE_REMOTE_TEMP="$work/ansible/tmp" ANSIBLE_ROLES_PATH="$roles"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_LOCALHOST_WARNING=0
export ANSIBLE_INVENTORY_UNPARSED_WARNING=0 ANSIBLE_PYTHON_INTERPRETER=auto_silent
export TMPDIR="$work"
export XDG_RUNTIME_DIR="$work" XDG_STATE_HOME="$work/state"
export TBR5400KD_CLI_TEST_TIME_DIVISOR=20

cat >"$work/site.yml" <<PLAY
- hosts: localhost
  connection: local
  gather_facts: false
  roles:
    - role: tbr5400kd_firmware
      tbr5400kd_cli: "$cli"
      tbr5400kd_extra_args: [--simulate, --sim-state, "$work/unit.state"]
  post_tasks:
    - name: Show the updater's last line
      ansible.builtin.debug:
        msg: "reason={{ tbr5400kd_result.reason | default('') }}"
PLAY

# run EXPECTED_EXIT CHANGED FAILED [ansible-playbook arguments]: the play's exit code and
# its recap's counts.
run() {
  local expected=$1 changed=$2 failed=$3
  shift 3
  out=$(ansible-playbook -i localhost, "$work/site.yml" "$@" 2>&1)
  local code=$?
  local recap
  recap=$(grep -E '^localhost +:' <<<"$out")
  if [ "$code" != "$expected" ] || ! grep -q "changed=$changed " <<<"$recap" ||
    ! grep -q "failed=$failed " <<<"$recap"; then
    fail "ansible-playbook $* exited $code (expected $expected), recap: $recap"
    echo "$out"
    return 1
  fi
  return 0
}

run 0 1 0 -e "tbr5400kd_package=$work/fw.bin" &&
  { grep -q '0x21=1.05' "$work/unit.state" || fail "the unit does not have 1.05: $(cat "$work/unit.state")"; }
run 0 0 0 -e "tbr5400kd_package=$work/fw.bin" &&
  { grep -q '"msg": "reason=nothing-to-do"' <<<"$out" || fail "no result fact in: $out"; }
run 0 1 0 -e "tbr5400kd_package=$work/fw.bin" -e tbr5400kd_reinstall=true
run 2 0 1 -e "tbr5400kd_package=$work/changed.bin" &&
  { grep -q "tbr5400kd-cli exit 2: .*its signature is not one of this file" <<<"$out" ||
    fail "no reason in: $out"; }
grep -q '0x21=1.05' "$work/unit.state" || fail "the refused package was written"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "PASS: ansible role"
