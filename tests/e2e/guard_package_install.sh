#!/bin/bash
# The headless guard over the machine's /etc/cron.daily while apt installs a
# package with a daily script: nothing is asked, the change is logged as the
# package's, and a hand edit of the same file afterwards is asked about once
# (and undone). Needs root and a reachable package registry; changes the
# machine (the package stays installed). Run by hand:
#   sudo tests/e2e/guard_package_install.sh build/normal/src/app/vellox-monitor [package]
set -u
monitor=${1:?the vellox-monitor program}
package=${2:-logrotate}
script=/etc/cron.daily/$package
work=$(mktemp -d /tmp/vellox-guard-apt-XXXXXX)
trap 'kill "$guard" 2>/dev/null; wait "$guard" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- guard output"; cat "$work/out"; exit 1; }

mkdir -p "$work/home/.config/Brisovan Corp./Vellox"
printf 'Boot scripts;FILE_LN=HKEY_CURRENT_CONFIG\\cron.daily\\*\n' \
    >"$work/home/.config/Brisovan Corp./Vellox/Registry monitor"
# Fetched once, then purged, so that the install below puts the script anew.
apt-get install -y -q "$package" >/dev/null || fail "apt-get install $package"
apt-get purge -y -q "$package" >/dev/null || fail "apt-get purge $package"
cd "$work" || exit 1
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config "$monitor" --guard --answer undo \
    >"$work/out" 2>&1 </dev/null &
guard=$!
sleep 2
apt-get install -y -q --reinstall "$package" >/dev/null || fail "apt-get install --reinstall"
sleep 3
grep -q "Answer: No" "$work/out" && fail "a question during the reinstall"
grep -q "^Answer: Yes (package $package)" "$work/out" || fail "the install was not logged as the package's"
echo "echo edited-by-hand" >>"$script"
sleep 3
[ "$(grep -c '^Answer: No' "$work/out")" = 1 ] || fail "the hand edit was not asked about once"
grep -q "^+ echo edited-by-hand" "$work/out" || fail "the question does not show the line"
grep -q "echo edited-by-hand" "$script" && fail "No left the line in $script"
echo "--- guard output"
cat "$work/out"
echo "--- vellox.log"
cat "$work/vellox.log" 2>/dev/null
echo PASS
