#!/usr/bin/env bash
# A stand-in MMDVM hotspot for the tests: the real OpenSSH sshd, sudo, chattr and wget in
# network, mount, uts, ipc and pid namespaces of its own, on the tests' private /24.
#
#   hotspot.sh check                   can namespaces be made here? (exit 0 when yes)
#   hotspot.sh up DIR [PASSWORD] [plain-etc]
#                                      start a hotspot whose files live under DIR; prints its
#                                      address. plain-etc puts /usr/local/etc on a file system
#                                      without the immutable attribute (ramfs). With
#                                      CORVANE_HOTSPOT_NET=lab it joins the lab instead.
#   hotspot.sh lab-up                  make the lab: the network namespace cvt-lab whose only
#                                      link besides loopback is its own bridge cvtlab0
#                                      (10.231.8.1/24), the only place where a LAN scan may run
#   hotspot.sh down DIR                stop it and remove what it mounted
#   hotspot.sh rekey DIR [TYPE]        restart it at the same address with a new host key
#                                      (ed25519 unless TYPE says rsa or ecdsa)
#   hotspot.sh root-rw DIR | root-ro DIR   make the hotspot's root writable / read-only again
#                                      (as the hourly job of a real hotspot does)
#   hotspot.sh root-size DIR SIZE      resize the hotspot's root file system (a tmpfs), e.g.
#                                      to leave it almost full
#   hotspot.sh cut DIR                 drop every SSH connection to it at once (a cut link)
#   hotspot.sh authorize DIR PUBKEY    let pi-star log in with this public key as well (for
#                                      OpenSSH's own sftp in the benchmarks)
#   hotspot.sh delay DIR MS [PORT]     add a proxy at PORT (2222) in front of sshd that delays
#                                      each chunk by MS milliseconds each way
#
# Layout under DIR: root/ (the hotspot's root file system, a tmpfs: /usr/local/etc and /home
# live here, so both are read-only whenever the root is, as on a real hotspot), data/tmp
# (bound over /tmp), data/log/systemctl.log (what the stand-in systemctl was asked to do),
# conf/ (accounts, sudoers, sshd config, host key).
# Nothing of the host is changed but the bridge cvtbr0 (10.231.7.1/24) and the veths.
set -euo pipefail

NET=10.231.7
BRIDGE=cvtbr0
LAB_NS=cvt-lab
LAB_NET=10.231.8
LAB_BRIDGE=cvtlab0
STATE=/run/corvane-hotspot
HERE=$(cd "$(dirname "$0")" && pwd)

die() { echo "hotspot: $*" >&2; exit 1; }

check() {
  [ "$(id -u)" -eq 0 ] || return 1
  command -v sshd >/dev/null 2>&1 || [ -x /usr/sbin/sshd ] || return 1
  ip netns add cvt-probe-$$ 2>/dev/null || return 1
  ip netns delete cvt-probe-$$
}

bridge_up() {
  mkdir -p "$STATE/slots"
  exec 9>"$STATE/lock"
  flock 9
  if ! ip link show "$BRIDGE" >/dev/null 2>&1; then
    ip link add "$BRIDGE" type bridge
    ip link set "$BRIDGE" address 02:00:0a:e7:07:01
    ip addr add "$NET.1/24" dev "$BRIDGE"
    ip link set "$BRIDGE" up
  fi
  flock -u 9
}

lab_up() {
  mkdir -p "$STATE/slots"
  exec 8>"$STATE/lab.lock"
  flock 8
  if [ ! -e "/run/netns/$LAB_NS" ]; then
    ip netns add "$LAB_NS"
    ip -n "$LAB_NS" link set lo up
    ip -n "$LAB_NS" link add "$LAB_BRIDGE" type bridge
    ip -n "$LAB_NS" link set "$LAB_BRIDGE" address 02:00:0a:e7:08:01
    ip -n "$LAB_NS" addr add "$LAB_NET.1/24" dev "$LAB_BRIDGE"
    ip -n "$LAB_NS" link set "$LAB_BRIDGE" up
    # A scan takes its /24 from the route to 10.255.255.255: through the lab's own bridge,
    # never anywhere else.
    ip -n "$LAB_NS" route add 10.0.0.0/8 dev "$LAB_BRIDGE" src "$LAB_NET.1"
  fi
  # And nothing for the lab's /24 ever leaves the machine's own namespace.
  ip route replace unreachable "$LAB_NET.0/24"
  flock -u 8
}

# The network a hotspot was started in (recorded in DIR/net).
load_net() {
  if [ "$(cat "$1/net" 2>/dev/null)" = lab ]; then NET=$LAB_NET BRIDGE=$LAB_BRIDGE; fi
}

# In the lab, or on the tests' bridge of the machine's own namespace.
in_net() { if [ "$NET" = "$LAB_NET" ]; then ip netns exec "$LAB_NS" "$@"; else "$@"; fi; }

take_slot() {
  local n
  for n in $(seq 10 250); do
    if mkdir "$STATE/slots/$n" 2>/dev/null; then
      echo "$n"
      return
    fi
  done
  die "no free address"
}

# Stops hotspots whose owner (the test process that started them) has died.
reap() {
  local slot owner dir
  for slot in "$STATE"/slots/*; do
    # Another test process may be taking or freeing this slot at the same moment.
    owner=$(cat "$slot/owner" 2>/dev/null) || continue
    if ! kill -0 "$owner" 2>/dev/null; then
      dir=$(cat "$slot/dir" 2>/dev/null) || continue
      "$0" down "$dir" >/dev/null 2>&1 || true
      rm -rf "$slot"
    fi
  done
}

write_conf() {
  local dir=$1 password=$2 conf=$1/conf
  mkdir -p "$conf"
  local hash
  hash=$(openssl passwd -6 "$password")
  cat >"$conf/passwd" <<PW
root:x:0:0:root:/root:/bin/bash
sshd:x:101:65534::/run/sshd:/usr/sbin/nologin
pi-star:x:1000:1000:Pi-Star:/home/pi-star:/bin/bash
nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin
PW
  cat >"$conf/shadow" <<SH
root:*:19000:0:99999:7:::
sshd:*:19000:0:99999:7:::
pi-star:$hash:19000:0:99999:7:::
nobody:*:19000:0:99999:7:::
SH
  chmod 640 "$conf/shadow"
  cat >"$conf/group" <<GR
root:x:0:
sudo:x:27:pi-star
pi-star:x:1000:
nogroup:x:65534:
GR
  printf 'root:*::\nsudo:*::pi-star\npi-star:!::\nnogroup:*::\n' >"$conf/gshadow"
  printf 'Defaults env_reset\nroot ALL=(ALL:ALL) ALL\npi-star ALL=(ALL) ALL\n' >"$conf/sudoers"
  chmod 440 "$conf/sudoers"
  mkdir -p "$conf/sudoers.d"
  printf '127.0.0.1 localhost\n127.0.1.1 pi-star\n' >"$conf/hosts"
  cat >"$conf/sshd_config" <<SC
Port 22
ListenAddress 0.0.0.0
HostKey /run/hotspot/ssh_host_key
PasswordAuthentication yes
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin no
StrictModes no
PidFile /run/sshd.pid
Subsystem sftp /usr/lib/openssh/sftp-server
SC
  new_host_key "$dir"
  cat >"$conf/systemctl" <<'SY'
#!/bin/sh
# Records what it is asked to do, and does nothing else (after the delay in seconds that
# systemctl.delay holds, for a slow board).
echo "$*" >>/var/log/hotspot/systemctl.log
[ -s /var/log/hotspot/systemctl.delay ] && sleep "$(cat /var/log/hotspot/systemctl.delay)"
exit 0
SY
  chmod 755 "$conf/systemctl"
}

new_host_key() {
  rm -f "$1/conf/ssh_host_key" "$1/conf/ssh_host_key.pub"
  ssh-keygen -q -t "${2:-ed25519}" -N '' -f "$1/conf/ssh_host_key"
}

make_root() {
  local dir=$1 root=$1/root
  mkdir -p "$root" "$dir/data"
  mountpoint -q "$root" || mount -t tmpfs -o size=512m,mode=755 hotspot-root "$root"
  mountpoint -q "$dir/data" || mount -t tmpfs -o size=512m,mode=755 hotspot-data "$dir/data"
  mkdir -p "$root"/{usr/bin,usr/sbin,usr/lib,usr/lib64,usr/libexec,usr/share,usr/local/etc} \
    "$root"/{etc,dev,proc,run,home,tmp,root,var/lib/sudo,var/log/hotspot,oldroot}
  ln -sfn usr/bin "$root/bin"
  ln -sfn usr/sbin "$root/sbin"
  ln -sfn usr/lib "$root/lib"
  ln -sfn usr/lib64 "$root/lib64"
  mkdir -p "$root/home/pi-star" "$dir/data/tmp" "$dir/data/log"
  chown 1000:1000 "$root/home/pi-star"
  chmod 1777 "$dir/data/tmp"
}

start() {
  local dir=$1 n=$2
  local ns=cvt-hs-$n veth=cvth$n
  ip netns add "$ns"
  ip link add "$veth" type veth peer name eth0 netns "$ns"
  if [ "$NET" = "$LAB_NET" ]; then
    ip link set "$veth" netns "$LAB_NS"
  fi
  in_net ip link set "$veth" address "02:00:0a:e7:09:$(printf %02x "$n")"
  in_net ip link set "$veth" master "$BRIDGE" up
  ip -n "$ns" link set eth0 address "02:00:0a:e7:$(printf %02x "${NET##*.}"):$(printf %02x "$n")"
  ip -n "$ns" addr add "$NET.$n/24" dev eth0
  ip -n "$ns" link set lo up
  ip -n "$ns" link set eth0 up
  ip -n "$ns" route add default via "$NET.1"
  in_net ip neigh flush dev "$BRIDGE" to "$NET.$n" 2>/dev/null || true
  setsid ip netns exec "$ns" unshare --mount --uts --ipc --pid --fork --kill-child \
    --propagation private /bin/sh "$HERE/hotspot-init.sh" "$dir" \
    >"$dir/data/log/sshd.log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  echo "$n" >"$dir/slot"
  local i
  for i in $(seq 1 100); do
    local banner
    banner=$(in_net timeout 3 bash -c 'exec 3<>"/dev/tcp/$1/22" && read -r -t 2 b <&3 && echo "$b"' \
      _ "$NET.$n" 2>/dev/null || true)
    case $banner in SSH-2.0*) echo "$NET.$n"; return 0 ;; esac
    sleep 0.05
  done
  cat "$dir/data/log/sshd.log" >&2
  die "sshd did not answer at $NET.$n"
}

stop_ns() {
  local dir=$1 n
  n=$(cat "$dir/slot" 2>/dev/null) || return 0
  if [ -f "$dir/proxy.pid" ]; then
    kill -KILL "$(cat "$dir/proxy.pid")" 2>/dev/null || true
    rm -f "$dir/proxy.pid"
  fi
  if [ -f "$dir/pid" ]; then
    local pid child
    pid=$(cat "$dir/pid")
    # The namespace's PID 1 is unshare's child; killing it ends everything inside.
    for child in $(pgrep -P "$pid" 2>/dev/null); do kill -KILL "$child" 2>/dev/null || true; done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$dir/pid"
  fi
  ip link delete "cvth$n" 2>/dev/null || true
  ip -n "$LAB_NS" link delete "cvth$n" 2>/dev/null || true
  ip netns delete "cvt-hs-$n" 2>/dev/null || true
}

cmd=${1:-}
case $cmd in
  check) check ;;
  up)
    dir=$(realpath -m "$2"); password=${3:-raspberry}
    check || die "cannot make network namespaces here (needs root)"
    mkdir -p "$dir"
    if [ "${CORVANE_HOTSPOT_NET:-}" = lab ]; then
      NET=$LAB_NET BRIDGE=$LAB_BRIDGE
      lab_up
      echo lab >"$dir/net"
    else
      bridge_up
    fi
    reap
    mkdir -p "$dir"
    write_conf "$dir" "$password"
    make_root "$dir"
    if [ "${4:-}" = plain-etc ] && ! mountpoint -q "$dir/root/usr/local/etc"; then
      mount -t ramfs -o mode=755 hotspot-etc "$dir/root/usr/local/etc"
    fi
    n=$(take_slot)
    echo "${CORVANE_HOTSPOT_OWNER:-$PPID}" >"$STATE/slots/$n/owner"
    echo "$dir" >"$STATE/slots/$n/dir"
    start "$dir" "$n"
    ;;
  lab-up) check || die "cannot make network namespaces here (needs root)"; lab_up ;;
  rekey)
    dir=$(realpath -m "$2")
    load_net "$dir"
    n=$(cat "$dir/slot")
    stop_ns "$dir"
    new_host_key "$dir" "${3:-ed25519}"
    mount -o remount,rw "$dir/root"
    start "$dir" "$n"
    ;;
  down)
    dir=$(realpath -m "$2")
    stop_ns "$dir"
    for m in root data; do
      mountpoint -q "$dir/$m" && umount -l "$dir/$m"
    done
    [ -f "$dir/slot" ] && rm -rf "$STATE/slots/$(cat "$dir/slot")"
    rm -f "$dir/slot"
    ;;
  delay)
    dir=$(realpath -m "$2"); ms=$3; port=${4:-2222}
    n=$(cat "$dir/slot")
    ip netns exec "cvt-hs-$n" python3 "$HERE/delay_proxy.py" --listen "0.0.0.0:$port" \
      --target "127.0.0.1:22" --delay-ms "$ms" >>"$dir/data/log/proxy.log" 2>&1 </dev/null &
    echo $! >"$dir/proxy.pid"
    for i in $(seq 1 100); do
      ip netns exec "cvt-hs-$n" bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null && break
      sleep 0.05
    done
    echo "$port"
    ;;
  cut)
    # Only this hotspot's sessions: the processes in its own pid namespace (a network
    # namespace hides no process, so a plain pkill would cut every hotspot's links).
    init=$(pgrep -P "$(cat "$(realpath -m "$2")/pid")" | head -1)
    [ -n "$init" ] && pkill -KILL --ns "$init" --nslist pid -f 'sshd: pi-star' || true
    ;;
  authorize)
    dir=$(realpath -m "$2")
    ro=$(findmnt -no OPTIONS "$dir/root" | grep -c '^ro' || true)
    mount -o remount,rw "$dir/root"
    mkdir -p "$dir/root/home/pi-star/.ssh"
    cat "$3" >>"$dir/root/home/pi-star/.ssh/authorized_keys"
    chown -R 1000:1000 "$dir/root/home/pi-star/.ssh"
    [ "$ro" = 1 ] && mount -o remount,ro "$dir/root"
    true
    ;;
  root-rw) mount -o remount,rw "$(realpath -m "$2")/root" ;;
  root-ro) mount -o remount,ro "$(realpath -m "$2")/root" ;;
  root-size) mount -o "remount,size=$3" "$(realpath -m "$2")/root" ;;
  *) sed -n '2,23p' "$0"; exit 2 ;;
esac
