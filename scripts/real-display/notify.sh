# Sourced by scripts/real-display-check.sh after its main flow (the program
# without a session bus, the XEmbed tray trayer): the desktop with a session
# bus of the user's own, a notification server (dunst) and a
# StatusNotifierItem tray host (xfce4-panel) instead of trayer. A double
# click on the tray icon toggles the window once; an attack while the window
# is hidden is a notification, not a box; a click on it ("Show") brings the
# window up; "Do not show again" (from dunst's menu) stores WarningNotShow
# and no later attack is announced. Uses the main flow's helpers and its
# $work, $home, $config, $user, $lab, $n, $out, $trayer and pids.

notify_scenario() {
  local tool
  for tool in dbus-daemon dbus-send dunst dunstctl xfce4-panel; do
    command -v "$tool" >/dev/null || { echo "skipped notify scenario: $tool is missing"; return 0; }
  done
  local bus=$home/run/bus
  notify_bus_address=unix:path=$bus  # global: the cleanup runs after this function
  local address=$notify_bus_address
  # The user's own programs on the user's own bus (a session bus lets in
  # only its owner). Started in the background as one simple command, so
  # that $! is the program itself (env and setpriv exec it).
  local user_run=(env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
    DBUS_SESSION_BUS_ADDRESS="$address" NO_AT_BRIDGE=1 DISPLAY="$DISPLAY"
    setpriv --reuid="$user" --regid="$user" --init-groups)
  as_user() { "${user_run[@]}" "$@"; }
  # A panel that holds only the notification area, at the top left.
  local panel_config=$home/.config/xfce4/xfconf/xfce-perchannel-xml
  mkdir -p "$panel_config"
  cat >"$panel_config/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="1"/>
      <property name="length-adjust" type="bool" value="true"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
  # dunst: a click on a notification runs its default action ("Show"); its
  # menu (dunstctl context) goes through this picker, which takes "Do not
  # show again" and keeps what it was offered.
  cat >"$work/pick-action" <<'PICK'
#!/bin/sh
tee "$(dirname "$0")/offered-actions" | grep -m1 'Do not show again'
PICK
  chmod 755 "$work/pick-action"
  cat >"$work/dunstrc" <<RC
[global]
    origin = top-right
    offset = 20x60
    width = 420
    font = DejaVu Sans 10
    mouse_left_click = do_action, close_current
    mouse_right_click = context
    dmenu = $work/pick-action
RC
  chown -R "$user:" "$home/.config/xfce4" "$work/dunstrc"
  chown "$user:" "$work"

  # What the bus starts for the panel (xfconfd) does not end with it: every
  # process of the user that has this bus goes at the end, or on a failure.
  notify_bus_clients_stop() {
    local pid
    for pid in $(pgrep -u "$user"); do
      { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -q "=$notify_bus_address\$" && kill "$pid" 2>/dev/null
    done
    return 0
  }
  cleanups+=(notify_bus_clients_stop)

  kill "$trayer" 2>/dev/null || true
  "${user_run[@]}" dbus-daemon --session --address="$address" --nofork --nopidfile >"$out/bus.out" 2>&1 &
  pids+=($!)
  wait_for 50 test -S "$bus" || fail "the session bus did not start"
  on_bus() { as_user dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null | grep -q "\"$1\""; }
  "${user_run[@]}" xfce4-panel >"$out/panel.out" 2>&1 &
  pids+=($!)
  "${user_run[@]}" dunst -config "$work/dunstrc" >"$out/dunst.out" 2>&1 &
  pids+=($!)
  wait_for 100 on_bus org.kde.StatusNotifierWatcher || fail "xfce4-panel's notification area did not come up"
  wait_for 50 on_bus org.freedesktop.Notifications || fail "dunst did not come up"

  (cd "$work/prog" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run \
    DBUS_SESSION_BUS_ADDRESS=$address \
    exec ip netns exec "$lab-s" setpriv --reuid="$user" --regid="$user" --init-groups \
    sh -c 'exec ./vellox') >"$out/vellox-bus.out" 2>&1 &
  vellox=$!
  pids+=($vellox)
  wait_for 100 main_shown || fail "no main window on the desktop with a bus"
  items() {
    as_user dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
      /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
      string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems 2>/dev/null |
      grep -q StatusNotifierItem
  }
  wait_for 50 items || fail "the tray icon is not a StatusNotifierItem"
  sleep 1
  import -window root "$out/sni-started.png"

  # The panel holds one icon: the middle of its window.
  sni_icon() {
    local panel geometry x y w h
    panel=$(xdotool search --onlyvisible --class xfce4-panel 2>/dev/null | head -1)
    [ -n "$panel" ] || fail "no xfce4-panel window"
    eval "$(xdotool getwindowgeometry --shell "$panel")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  }
  double_click() { xdotool click --repeat 2 --delay 120 1; }
  sni_icon && double_click
  wait_for 30 main_gone || fail "a double click on the StatusNotifierItem did not hide the window"
  sleep 1
  main_gone || fail "a double click on the StatusNotifierItem toggled the window twice"
  sni_icon && double_click
  wait_for 30 main_shown || fail "a double click on the StatusNotifierItem did not restore the window"
  sleep 1
  main_shown || fail "a double click on the StatusNotifierItem toggled the window twice"

  # What the program asks of the notification server.
  "${user_run[@]}" dbus-monitor "interface='org.freedesktop.Notifications',member='Notify'" \
    >"$out/notify-calls.txt" 2>&1 &
  pids+=($!)
  sleep 0.5

  # An attack while the window is in the tray: a notification, no box.
  shown_notifications() { as_user dunstctl count displayed 2>/dev/null || echo 0; }
  sni_icon && xdotool click 1
  wait_for 30 main_gone || fail "a click on the StatusNotifierItem did not hide the window"
  scan() { ip netns exec "$lab-a" nmap -sS -Pn -p 1-100 -T4 "10.200.$n.2" >/dev/null 2>&1; }
  scan
  notified() { [ "$(shown_notifications)" -ge 1 ]; }
  wait_for 50 notified || fail "no notification for the scan"
  sleep 0.5
  import -window root "$out/notification.png"
  warning_shown && fail "a warning box came beside the notification"
  grep -q "scanning from 10.200.$n.1" "$out/notify-calls.txt" ||
    fail "the notification does not name the attack and the attacker"
  grep -q '"Do not show again"' "$out/notify-calls.txt" || fail "the notification has no Do not show again"

  # "Show" (a click on it) brings the window up.
  local bubble
  bubble=$(xdotool search --onlyvisible --class Dunst 2>/dev/null | head -1)
  [ -n "$bubble" ] || fail "no dunst window"
  eval "$(xdotool getwindowgeometry --shell "$bubble")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  wait_for 30 main_shown || fail "Show on the notification did not bring the window up"
  sleep 0.5
  import -window root "$out/notification-show.png"

  # "Do not show again" from dunst's menu: stored, and the next attack is quiet.
  scan
  wait_for 50 notified || fail "no notification for the second scan"
  as_user dunstctl context
  stored() { grep -q '^WarningNotShow=1' "$config/Settings"; }
  wait_for 30 stored || fail "Do not show again did not store WarningNotShow (offered: $(cat "$work/offered-actions" 2>/dev/null))"
  grep -q 'Show (Vellox Warning)' "$work/offered-actions" || fail "the notification offers no Show"
  as_user dunstctl close-all
  scan
  sleep 3
  [ "$(shown_notifications)" = 0 ] || fail "a notification came after Do not show again"
  warning_shown && fail "a warning box came after Do not show again"

  xdotool windowactivate --sync "$(main_window)" key --clearmodifiers alt+F4 2>/dev/null || true
  wait_for 20 vellox_ended || fail "the program with a bus still runs 2 s after the close"
  echo "notify scenario: OK"
}
