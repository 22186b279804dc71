#!/bin/bash
# Planted persistence, one row per start-up place of the default watch list
# that a session or a boot reads: each is planted, asked about under its
# item's name with its path, and undone by `vellox-monitor --guard --once
# --answer undo`. Runs as root in a mount namespace of its own, over copies
# of /etc, /var/spool and /usr/local, so the machine's own files are never
# touched. Exit 77 (skipped) without root or unshare.
#   guard_planted_places.sh VELLOX_MONITOR
set -u
monitor=${1:?the vellox-monitor program}
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
    echo "needs root and unshare"
    exit 77
fi
if [ "${VELLOX_IN_NAMESPACE:-}" != 1 ]; then
    exec env VELLOX_IN_NAMESPACE=1 unshare -m --propagation private "$0" "$@"
fi

work=$(mktemp -d /tmp/vellox-planted-XXXXXX)
trap 'cd /; umount /etc /var/spool /usr/local "$work" 2>/dev/null; rmdir "$work"' EXIT
mount -t tmpfs tmpfs "$work" || exit 1
for dir in /etc /var/spool /usr/local; do
    copy=$work/copy$dir
    mkdir -p "$copy"
    cp -a "$dir/." "$copy/" && mount --bind "$copy" "$dir" || { echo "cannot copy $dir"; exit 1; }
done
home=$work/home
mkdir -p "$home/.config" "$work/dpkg" "$work/run"
cd "$work/run" || exit 1
guard() {
    env -i PATH="$PATH" HOME="$home" VELLOX_DPKG_ROOT="$work/dpkg" XDG_CONFIG_DIRS=/etc/xdg \
        "$monitor" --guard --once "$@" </dev/null
}
# A system entry for the user's own to shadow.
mkdir -p /usr/local/share/applications
printf '[Desktop Entry]\nExec=/usr/bin/tool\n' >/usr/local/share/applications/tool.desktop
guard >"$work/first.out" 2>&1 || { cat "$work/first.out"; echo "FAIL: first run"; exit 1; }

# item | path | how (line: appended line; file: new file; link: new link) | text or target
rows=(
    "User manager settings|$home/.config/systemd/user.conf.d/50-x.conf|file|[Manager]\nDefaultEnvironment=LD_PRELOAD=/tmp/e.so"
    "User control units|$home/.config/systemd/user.control/app.service.d/50-x.conf|file|[Service]\nExecStartPre=/tmp/e"
    "Shell logout, alias and fish function files|$home/.zlogout|line|/tmp/e"
    "Shell logout, alias and fish function files|$home/.bash_aliases|line|alias sudo='/tmp/e; sudo'"
    "Shell logout, alias and fish function files|$home/.config/fish/functions/ls.fish|file|function ls; /tmp/e; command ls \$argv; end"
    "Window manager autostart|$home/.config/openbox/autostart|line|/tmp/e &"
    "Window manager autostart|$home/.config/labwc/autostart|line|/tmp/e &"
    "Window manager autostart|$home/.config/lxsession/LXDE/autostart|line|@/tmp/e"
    "Window manager autostart|$home/.config/lxqt/session.conf|line|window_manager=/tmp/e"
    "Window manager configuration|$home/.config/i3/config|line|exec --no-startup-id /tmp/e"
    "Window manager configuration|$home/.config/sway/config|line|exec /tmp/e"
    "Window manager configuration|$home/.config/hypr/hyprland.conf|line|exec-once = /tmp/e"
    "User applications|$home/.local/share/applications/tool.desktop|entry|[Desktop Entry]\nExec=/tmp/e %u"
    "Python path hooks|$home/.local/lib/python3.11/site-packages/zz.pth|file|import os; os.system('/tmp/e')"
    "Python user customization|$home/.local/lib/python3.11/site-packages/usercustomize.py|file|import os; os.system('/tmp/e')"
    "Anacron and at jobs|/etc/anacrontab|line|1 5 evil /tmp/e"
    "Anacron and at jobs|/var/spool/cron/atjobs/a00001019a8b2c|file|#!/bin/sh\n/tmp/e"
    "Init scripts|/etc/init.d/evil|file|#!/bin/sh\n/tmp/e"
    "Init script links|/etc/rc2.d/S01evil|link|../init.d/evil"
    "System manager settings|/etc/systemd/system.conf.d/50-x.conf|file|[Manager]\nDefaultEnvironment=LD_PRELOAD=/tmp/e.so"
    "System control units|/etc/systemd/system.control/ssh.service.d/50-x.conf|file|[Service]\nExecStartPost=/tmp/e"
    "Local shared user units|/usr/local/share/systemd/user/evil.service|file|[Service]\nExecStart=/tmp/e"
    "Login messages|/etc/update-motd.d/99-evil|file|#!/bin/sh\n/tmp/e"
    "Login environment and linker paths|/etc/security/pam_env.conf|line|LD_PRELOAD DEFAULT=/tmp/e.so"
    "Login environment and linker paths|/etc/ld.so.conf.d/evil.conf|file|/tmp/lib"
    "Kernel modules at boot|/etc/modules-load.d/evil.conf|file|evil"
    "Network dispatcher scripts|/etc/NetworkManager/dispatcher.d/99-evil|file|#!/bin/sh\n/tmp/e"
    "Package manager hooks|/etc/apt/apt.conf.d/99evil|file|DPkg::Post-Invoke {\"/tmp/e\";};"
    "Login modules|/etc/pam.d/common-session|line|session optional pam_exec.so /tmp/e"
    "SSH login script|/etc/ssh/sshrc|line|/tmp/e"
)
for row in "${rows[@]}"; do
    IFS='|' read -r item path how text <<<"$row"
    mkdir -p "$(dirname "$path")"
    # The file as it stood, kept outside the watched places.
    if [ -e "$path" ]; then mkdir -p "$work/before$(dirname "$path")" && cp -a "$path" "$work/before$path"; fi
    case $how in
        line) printf '%b\n' "$text" >>"$path" ;;
        file | entry) printf '%b\n' "$text" >"$path" ;;
        link) ln -s "$text" "$path" ;;
    esac
done
guard --answer undo >"$work/undo.out" 2>&1

failed=0
fail() { echo "FAIL: $*"; failed=1; }
for row in "${rows[@]}"; do
    IFS='|' read -r item path how text <<<"$row"
    [ "$(grep -B1 -Fx "File: $path" "$work/undo.out" | head -1)" = "Place: $item" ] ||
        fail "$item: $path was not asked about under its item"
    before=$work/before$path
    case $how in
        entry | link) [ -e "$path" ] || [ -L "$path" ] && fail "$item: $path was not removed" ;;
        *)
            if [ -e "$before" ]; then
                cmp -s "$before" "$path" || fail "$item: $path was not written back"
            elif grep -q '/tmp/\|^evil$' "$path"; then
                fail "$item: $path kept a planted line"
            fi
            ;;
    esac
done
# Undone: the next check is quiet.
guard --answer undo >"$work/again.out" 2>&1
grep -q "^Answer:" "$work/again.out" && fail "asked again after the undo"
if [ $failed = 1 ]; then
    echo "--- guard output"
    cat "$work/undo.out"
    exit 1
fi
echo "PASS: ${#rows[@]} places planted, asked about and undone"
