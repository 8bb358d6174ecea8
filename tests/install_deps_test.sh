#!/usr/bin/env bash
# scripts/install-deps against an apt-get that finds the lock held: it waits
# and tries again, gives up after its deadline with one line, and does not
# retry other failures.
set -uo pipefail
source=${QUILLO_SOURCE:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A stand-in apt-get: answers "Could not get lock" for the first $LOCKED
# calls, then runs as $THEN says (ok or broken); every call is logged.
cat >"$work/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$CALLS"
n=$(wc -l <"$CALLS")
if [ "$n" -le "$LOCKED" ]; then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    exit 100
fi
[ "$THEN" = ok ] && exit 0
echo "E: Unable to locate package quillo-test-missing" >&2
exit 100
FAKE
chmod +x "$work/apt-get"

failures=0
run() {  # name expected-status locked then lock-wait: runs install-deps once
    local name=$1 expected=$2 status
    : >"$work/calls"
    CALLS=$work/calls LOCKED=$3 THEN=$4 INSTALL_DEPS_LOCK_WAIT=$5 INSTALL_DEPS_RETRY_PAUSE=0 \
        INSTALL_DEPS_PACKAGES=quillo-test-missing INSTALL_DEPS_APT_GET="$work/apt-get" \
        bash "$source/scripts/install-deps" >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "$name: status $status, expected $expected" >&2
        cat "$work/err" >&2
        failures=$((failures + 1))
    fi
}

run "lock held twice" 0 2 ok 60
[ "$(wc -l <"$work/calls")" -eq 4 ] || { echo "lock held twice: calls: $(cat "$work/calls")" >&2; failures=$((failures + 1)); }
grep -q 'DPkg::Lock::Timeout=' "$work/calls" || { echo "apt-get is not told to wait for dpkg's lock" >&2; failures=$((failures + 1)); }
tail -1 "$work/calls" | grep -q 'install -y --no-install-recommends quillo-test-missing' ||
    { echo "the install was not asked for: $(tail -1 "$work/calls")" >&2; failures=$((failures + 1)); }

run "lock never given up" 1 1000 ok 0
grep -q '^install-deps: another package manager held the lock' "$work/err" ||
    { echo "no closing line when the lock stays held" >&2; failures=$((failures + 1)); }

run "another failure" 100 0 broken 60
[ "$(wc -l <"$work/calls")" -eq 1 ] || { echo "a failure without a lock was retried" >&2; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "install-deps: waits for the lock, gives up with one line, retries nothing else"
