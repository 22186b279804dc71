#!/usr/bin/env bash
# As root: gives the capture right to the installed capture program in
# PREFIX and to nobody else. vellox-monitor gets CAP_NET_RAW alone and mode
# 0750 root:vellox, so that only members of the vellox group may run it (the
# right to sniff is given on purpose, one user at a time); the desktop
# program vellox keeps no file capability (it starts vellox-monitor and
# never captures itself).
#   scripts/grant-capture.sh PREFIX
# A user joins the group with: sudo usermod -aG vellox USER (then logs in again).
set -euo pipefail
prefix=${1:?usage: grant-capture.sh PREFIX}
[ "$(id -u)" -eq 0 ] || { echo "grant-capture.sh: run it as root" >&2; exit 1; }
getent group vellox >/dev/null || groupadd --system vellox
chown root:vellox "$prefix/vellox-monitor"
chmod 0750 "$prefix/vellox-monitor"
setcap cap_net_raw=ep "$prefix/vellox-monitor"
# A right left over from an older install goes.
if [ -e "$prefix/vellox" ] && [ -n "$(getcap "$prefix/vellox")" ]; then setcap -r "$prefix/vellox"; fi
