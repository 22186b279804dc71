# The Options' scenario of scripts/real-display-check.sh, sourced by it and
# run after its main flow has closed the program: at QT_SCALE_FACTOR=2 on
# its 1280x800 screen (640x400 for the program), with a size stored on a
# larger screen, the main window and the Options sheet come up wholly inside
# the work area, so the status bar and the sheet's buttons are on the screen.
# Uses the check's wait_for, fail, pids, $work, $user, $out, $home, $config,
# $lab, main_window, main_shown, options_window, options_shown, options_gone
# and DISPLAY.

# The frame of X window $1 in screen pixels: "left top right bottom".
options_frame() {
  local id=$1 x=0 y=0 w=0 h=0 l=0 r=0 t=0 b=0 extents
  eval "$(xwininfo -id "$id" | awk -F: '
    /Absolute upper-left X/ {print "x=" $2+0} /Absolute upper-left Y/ {print "y=" $2+0}
    /^ *Width/ {print "w=" $2+0} /^ *Height/ {print "h=" $2+0}')"
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS)
  case $extents in *=*) read -r l r t b < <(echo "${extents#*=}" | tr -d ,) ;; esac
  echo "$((x - l)) $((y - t)) $((x + w + r)) $((y + h + b))"
}

# Whether window $1 with its frame lies inside the desktop's work area.
options_inside_work_area() {
  local left top right bottom ax ay aw ah area
  read -r left top right bottom < <(options_frame "$1")
  area=$(xprop -root _NET_WORKAREA)
  case $area in *=*) read -r ax ay aw ah _ < <(echo "${area#*=}" | tr -d ,) ;; *) ax=0 ay=0 aw=1280 ah=800 ;; esac
  [ "$left" -ge "$ax" ] && [ "$top" -ge "$ay" ] && [ "$right" -le $((ax + aw)) ] &&
    [ "$bottom" -le $((ay + ah)) ]
}

options_scale_factor_2() {
  printf 'CX=1200\nCY=900\n' >"$config/21e"
  chown "$user:" "$config/21e"
  (cd "$work/prog" && QT_SCALE_FACTOR=2 HOME=$home XDG_CONFIG_HOME=$home/.config \
    XDG_RUNTIME_DIR=$home/run exec ip netns exec "$lab-s" setpriv --reuid="$user" \
    --regid="$user" --init-groups sh -c 'exec ./vellox') >"$out/vellox-scale2.out" 2>&1 &
  options_scaled=$!
  pids+=($options_scaled)
  options_scaled_ended() { ! kill -0 "$options_scaled" 2>/dev/null; }
  wait_for 100 main_shown || fail "scale 2: no main window"
  # Fitted again once the window manager has framed it.
  sleep 1.5
  local main
  main=$(main_window)
  import -window root "$out/scale2-main.png"
  options_inside_work_area "$main" ||
    fail "scale 2: the main window reaches beyond the work area (frame $(options_frame "$main"))"

  xdotool windowactivate --sync "$main" key --clearmodifiers alt+f 2>/dev/null
  sleep 0.3
  xdotool key --clearmodifiers o
  wait_for 50 options_shown || fail "scale 2: no Options sheet"
  sleep 1
  import -window root "$out/scale2-options.png"
  options_inside_work_area "$(options_window)" ||
    fail "scale 2: the Options sheet reaches beyond the work area (frame $(options_frame "$(options_window)"))"
  xdotool key --clearmodifiers Escape
  wait_for 30 options_gone || fail "scale 2: Escape did not close the Options sheet"

  xdotool windowactivate --sync "$main" key --clearmodifiers alt+F4 2>/dev/null || true
  wait_for 30 options_scaled_ended || fail "scale 2: still running 3 s after the close"
  echo "scale 2: the main window and the Options sheet fit the screen"
}
