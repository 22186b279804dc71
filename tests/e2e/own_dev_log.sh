# Sourced by the forwarding scripts, inside their network and mount
# namespace: loopback up, and a /dev of our own (in "$dir/dev") where the
# sending rsyslog's socket becomes /dev/log; the journal is hidden, since
# under systemd the program would pick it.
mount --make-rprivate /
ip link set lo up
mkdir -p "$dir/dev" "$dir/sender" "$dir/receiver"
for node in null zero random urandom; do
  touch "$dir/dev/$node"
  mount --bind "/dev/$node" "$dir/dev/$node"
done
mount --rbind "$dir/dev" /dev
if [ -d /run/systemd/journal ]; then mount -t tmpfs tmpfs /run/systemd/journal; fi
