#!/bin/sh
# PID 1 of a test hotspot, inside its own mount namespace: builds the hotspot's view of the
# system over its own root file system, makes that root read-only as Pi-Star keeps it, and
# becomes sshd.
set -eu
dir=$1
root=$dir/root
conf=$dir/conf

hostname pi-star

robind() {
  mount --bind "$1" "$2"
  mount -o remount,bind,ro "$2"
}

for d in bin sbin lib lib64 libexec share; do
  [ -d "/usr/$d" ] && robind "/usr/$d" "$root/usr/$d"
done
robind /etc "$root/etc"
for f in passwd shadow group gshadow sudoers hosts; do
  mount --bind "$conf/$f" "$root/etc/$f"
done
mount --bind "$conf/sudoers.d" "$root/etc/sudoers.d"
mount --bind "$conf/sshd_config" "$root/etc/ssh/sshd_config"
mount --bind "$conf/systemctl" "$root/usr/bin/systemctl"

mount --bind "$dir/data/tmp" "$root/tmp"
mount --bind "$dir/data/log" "$root/var/log/hotspot"

mount -t tmpfs -o mode=755 dev "$root/dev"
for d in null zero full random urandom; do
  touch "$root/dev/$d"
  mount --bind "/dev/$d" "$root/dev/$d"
done
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=755 run "$root/run"
mkdir -p "$root/run/sshd" "$root/run/hotspot"
cp "$conf/ssh_host_key" "$root/run/hotspot/"
chmod 600 "$root/run/hotspot/ssh_host_key"
mount -t tmpfs -o mode=700 sudo "$root/var/lib/sudo"

cd "$root"
pivot_root . oldroot
umount -l /oldroot
mount -o remount,ro /
exec /usr/sbin/sshd -D -e
