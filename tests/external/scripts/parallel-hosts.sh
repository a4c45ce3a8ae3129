#!/usr/bin/env bash
# The README's GNU parallel recipe over two hosts: two network namespaces on a bridge of
# their own, each running sshd on its own address, 200 generated FLV files (one damaged,
# one that is no FLV file until it is fixed).
#   parallel-hosts.sh PROGRAM_DIR WORK_DIR
# Exit 0: every check held; 77: cannot run here (not root, no network namespaces);
# anything else: a check failed (the reason on standard error).
set -euo pipefail
program_dir="$1"
work="$2"
id=$(( $$ % 200 + 20 ))
net="10.231.$id"
bridge="tsvbr$id"
hosts=(tsvh1-$id tsvh2-$id)
mkdir -p "$work"

skip() { echo "skipped: $*"; exit 77; }
fail() {
    echo "FAILED: $*" >&2
    # What the jobs did, for a failure that only shows on a busy machine.
    if [ -f "${joblog:-/nonexistent}" ]; then
        echo "jobs that did not exit 0:" >&2
        awk -F'\t' 'NR > 1 && $7 != 0' "$joblog" >&2
    fi
    if [ -d "${archive:-/nonexistent}" ]; then
        grep -L '"result": "ok"' "$archive"/*/*.report.json >&2 || true
    fi
    exit 1
}
[ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces"
for tool in ip parallel ssh ssh-keygen /usr/sbin/sshd python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps --test installs it)"
done

cleanup() {
    set +e
    for pidfile in "$work"/sshd-*.pid; do
        [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
    done
    for host in "${hosts[@]}"; do
        ip netns del "$host" 2>/dev/null
    done
    ip link del "$bridge" 2>/dev/null
}
trap cleanup EXIT

ip netns add "${hosts[0]}" 2>/dev/null || skip "ip netns add is not possible here"
ip netns add "${hosts[1]}"
ip link add "$bridge" type bridge || skip "cannot make a bridge here"
ip addr add "$net.1/24" dev "$bridge"
ip link set "$bridge" up
mkdir -p /run/sshd # sshd's privilege separation directory
ssh-keygen -q -t ed25519 -N '' -f "$work/hostkey"
ssh-keygen -q -t ed25519 -N '' -f "$work/clientkey"
cp "$work/clientkey.pub" "$work/authorized_keys"
: >"$work/ssh_config"
for n in 0 1; do
    host="${hosts[$n]}"
    address="$net.$((n + 2))"
    ip link add "v$host" type veth peer name "p$host"
    ip link set "p$host" netns "$host"
    ip link set "v$host" master "$bridge" up
    ip netns exec "$host" ip addr add "$address/24" dev "p$host"
    ip netns exec "$host" ip link set "p$host" up
    ip netns exec "$host" ip link set lo up
    cat >"$work/sshd-$n.conf" <<CONF
ListenAddress $address
Port 22
HostKey $work/hostkey
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd-$n.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
StrictModes no
UsePAM no
CONF
    ip netns exec "$host" /usr/sbin/sshd -f "$work/sshd-$n.conf"
    cat >>"$work/ssh_config" <<CONF
Host host$((n + 1))
    HostName $address
    User root
    IdentityFile $work/clientkey
    IdentitiesOnly yes
    BatchMode yes
    StrictHostKeyChecking no
    UserKnownHostsFile $work/known_hosts
    ConnectTimeout 30
    ConnectionAttempts 3
    ServerAliveInterval 15
CONF
done
for n in 1 2; do
    for attempt in $(seq 300); do # up to about a minute on a busy machine
        ssh -F "$work/ssh_config" "host$n" true 2>/dev/null && break
        [ "$attempt" -lt 300 ] || fail "sshd on host$n does not answer"
        sleep 0.2
    done
done

# The archive: 200 small FLV files in 10 folders; one damaged, one no FLV file.
archive="$work/archive"
python3 - "$archive" <<'PY'
import os, struct, sys
def tag(kind, time, body):
    header = bytes([kind]) + struct.pack(">I", len(body))[1:] + struct.pack(">I", time)[1:] + bytes([time >> 24]) + b"\0\0\0"
    return header + body + struct.pack(">I", 11 + len(body))
def flv(damaged=False):
    tags = [tag(9, 40 * i, bytes([0x12 if i == 0 else 0x22]) + bytes(30)) for i in range(5)]
    tags += [tag(8, 40 * i, b"\x3f" + bytes(200)) for i in range(5)]
    if damaged:
        tags.insert(2, b"\xee" * 64)
    return b"FLV\x01\x05\0\0\0\x09\0\0\0\0" + b"".join(tags)
for n in range(200):
    folder = os.path.join(sys.argv[1], "d%02d" % (n // 20))
    os.makedirs(folder, exist_ok=True)
    data = flv(damaged=(n == 17))
    if n == 123:
        data = b"not an FLV file"
    with open(os.path.join(folder, "clip%03d.flv" % n), "wb") as f:
        f.write(data)
PY

export PATH="$program_dir:$PATH"
joblog="$work/flv.joblog"
ssh_command="ssh -F $work/ssh_config"
# The README's recipe, with the test's ssh configuration and PATH.
recipe() {
    find "$archive" -name '*.flv' -print0 |
      parallel -0 --ssh "$ssh_command" --env PATH --sshlogin 4/host1,4/host2 --joblog "$joblog" "$@" \
        tessaravine -a -v -t -o --skip-done {} '>' /dev/null
}
results() {
    python3 - "$archive" <<'PY'
import collections, glob, json, sys
counts = collections.Counter()
for path in glob.glob(sys.argv[1] + "/*/*.report.json"):
    report = json.load(open(path))
    assert report["source"]["path"] == path[:-len(".report.json")] + ".flv", path
    counts[report["result"]] += 1
print(" ".join("%s=%d" % item for item in sorted(counts.items())))
PY
}
mtimes() { find "$archive" -name '*.report.json' -printf '%p %T@\n' | sort; }

set +e
recipe
status=$?
set -e
[ "$status" -eq 1 ] || fail "the first run exits $status, not 1 (one job failed)"
[ "$(results)" = "degraded=1 failed=1 ok=198" ] || fail "first run: $(results)"
grep -q '"result": "degraded"' "$archive/d00/clip017.report.json" || fail "clip017 is not degraded"
grep -q '"code": "damage_skipped"' "$archive/d00/clip017.report.json" || fail "clip017 has no damage_skipped"
grep -q '"result": "failed"' "$archive/d06/clip123.report.json" || fail "clip123 is not failed"
[ "$(awk 'NR > 1' "$joblog" | wc -l)" -eq 200 ] || fail "the job log does not list 200 jobs"
[ "$(awk -F'\t' 'NR > 1 && $7 != 0' "$joblog" | wc -l)" -eq 1 ] || fail "not exactly one failed job"
for host in host1 host2; do
    awk -F'\t' -v host="$host" 'NR > 1 && $2 == host' "$joblog" | grep -q . || fail "no job ran on $host"
done

# The cause fixed: --resume-failed runs the failed job alone, and it succeeds.
cp "$archive/d00/clip000.flv" "$archive/d06/clip123.flv"
before=$(mtimes)
recipe --resume-failed || fail "the run with --resume-failed fails"
[ "$(results)" = "degraded=1 ok=199" ] || fail "after --resume-failed: $(results)"
[ "$(awk 'NR > 1' "$joblog" | wc -l)" -eq 201 ] || fail "--resume-failed did not run exactly one job"
[ "$(diff <(echo "$before") <(mtimes) | grep -c '^>')" -eq 1 ] || fail "--resume-failed rewrote other reports"

# A whole rerun without the job log: --skip-done reads nothing again but the degraded one.
before=$(mtimes)
rm "$joblog"
recipe || fail "the rerun fails"
changed=$(diff <(echo "$before") <(mtimes) | grep '^>' || true)
[ "$(echo "$changed" | grep -c .)" -eq 1 ] && echo "$changed" | grep -q clip017 ||
    fail "the rerun processed again: $changed"
[ "$(results)" = "degraded=1 ok=199" ] || fail "after the rerun: $(results)"
echo "passed"
