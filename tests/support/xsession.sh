#!/usr/bin/env bash
# Runs one command inside a desktop of its own: Xvfb on a free display, openbox as
# the window manager and trayer as the system tray (freedesktop notification
# area). Everything started here is stopped afterwards, what the command left
# running included, and nothing else. Used by the tests labelled
# "x11" (qv_add_test ... X11) and by scripts that take screenshots.
#
# The command starts only once the desktop is whole: the window manager
# manages the panel (so it manages new windows) and the work area leaves the
# panel's edge free. A panel the window manager missed (started while the
# window manager was still coming up, it can stay an unmanaged window that
# reserves nothing) is started again, and so is a window manager that ended
# while the desktop came up. When the desktop is not whole within
# QV_X_DESKTOP_WAIT seconds (default 60) the session ends with status 1 and
# says what was missing, without running the command.
#   QV_X_SIZE      screen size, default 1280x800
#   QV_X_MONITORS  monitors to declare with RandR over that screen, as a list of
#                  WxH+X+Y separated by blanks (e.g. "1280x800+0+0 1280x800+1280+0"):
#                  Qt then shows one screen per monitor. Xvfb has a single output;
#                  the first monitor holds it, the others hold none, so they have
#                  no modes, rotation or refresh of their own. A monitor
#                  written with a leading * ("*1280x800+1280+0") is the
#                  primary one.
#   QV_X_PANEL_EDGE  the screen edge trayer's panel takes (and reserves from
#                  the work area): bottom (default) or top
#   QV_X_WM        the window manager: openbox (default), icewm or xfwm4.
#                  icewm's own taskbar holds the system tray at the bottom
#                  edge, so trayer is not started. xfwm4 reads its settings
#                  from xfconfd over D-Bus: it gets a session bus of its own,
#                  which the command does not see; it runs without its
#                  compositor (Xvfb has no GPU; focus and stacking are the same)
set -u
size=${QV_X_SIZE:-1280x800}
monitors=${QV_X_MONITORS:-}
panel_edge=${QV_X_PANEL_EDGE:-bottom}
window_manager=${QV_X_WM:-openbox}
desktop_wait=${QV_X_DESKTOP_WAIT:-60}

# A folder of the session's own: it names the session in the environment of
# all it starts, and holds what the session writes. In a test's temporary
# folder (isolated.sh), it goes with the test's folder should this script be
# killed outright.
session=$(mktemp -d "${TMPDIR:-/tmp}/xsession.XXXXXX") || exit 1
display="" xpid="" heldpid="" wmpid="" traypid="" buspid="" cmdpid=""
command_name=${1:-}
command_name=${command_name##*/}
. "${BASH_SOURCE[0]%/*}/leftovers.sh"
# What the command and the programs it starts carry in their environment, and
# only they: the session ends programs by these entries (one is enough), never
# by the display they use. Programs of others may name the same display: a
# terminal that kept the DISPLAY of a desktop that has ended, this script's
# caller, a program started by hand.
session_mark="QV_X_SESSION=$session"
bus_address="unix:path=$session/no-session-bus"
# The desktop's own programs that are not the command's (xfwm4's bus and
# the settings service it starts there) carry this mark instead.
desktop_mark="QV_X_DESKTOP=$session"
# Whatever ends this script (the command's end, a failed start, a signal), what
# it started ends with it. Programs the command left in the session end first,
# while the display is still there, as on a log-out: not by losing their X
# server. Left by a command that ended by itself, they are named, and a
# command that passed fails.
# Ends the given children of this script: asked first, killed after five
# seconds (a window manager that hangs in its exit must not hold the test
# until its time-out), and said so.
end_now() {
  local pid left name
  kill "$@" 2>/dev/null
  for _ in $(seq 1 100); do
    left=()
    for pid; do
      kill -0 "$pid" 2>/dev/null && [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" != Z ] && left+=("$pid")
    done
    [ ${#left[@]} -eq 0 ] && break
    sleep 0.05
  done
  for pid in "${left[@]}"; do
    name=""
    read -r name 2>/dev/null <"/proc/$pid/comm"
    echo "xsession.sh: $name ($pid) did not end when asked; killed" >&2
    kill -KILL "$pid" 2>/dev/null
  done
  wait "$@" 2>/dev/null
}

stop_all() {
  local status=$? pid programs
  if [ -n "$display" ]; then
    for pid in $xpid $wmpid $traypid; do
      leftovers_spare[$pid]=1
    done
    leftovers_settle_ms=0
    [ -z "$cmdpid" ] && leftovers_settle_ms=1000
    leftovers_end_marked "$session_mark" "DBUS_SESSION_BUS_ADDRESS=$bus_address" >/dev/null
    programs=$(leftovers_summary)
    if [ -n "$programs" ] && [ -z "$cmdpid" ]; then
      echo "xsession.sh: $command_name left programs running on its display, ended now: $programs" >&2
      [ $status -eq 0 ] && status=1
    fi
  fi
  local pids=($cmdpid $traypid $wmpid $xpid $heldpid)
  [ ${#pids[@]} -gt 0 ] && end_now "${pids[@]}"
  if [ -n "$buspid" ]; then
    leftovers_settle_ms=0
    leftovers_end_marked "$desktop_mark" >/dev/null
    wait "$buspid" 2>/dev/null
  fi
  rm -rf "$session"
  exit $status
}
trap stop_all EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts an X server on the first free display; sets xpid, and display once
# the server is ready. Xvfb picks the display itself and writes its number
# once it is ready (-displayfd): two sessions started at the same moment can
# never end up sharing one display, as they could when each looked for a free
# number first.
start_xvfb() {
  local numfile n
  numfile=$(mktemp "$session/display.XXXXXX")
  display=""
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 1 200); do
    if [ "$(wc -l <"$numfile")" -ge 1 ]; then
      n=$(tr -dc '0-9' <"$numfile")
      [ -n "$n" ] && display=":$n"
      break
    fi
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$numfile"
}

# The display the caller names, when it is a local one (":0", ":0.0",
# "unix:0"). With no server there (a terminal kept the DISPLAY of a desktop
# that has ended) it is the first free one, but the caller's programs still
# go to it: the session takes another. The first server holds that number
# while the second picks one.
callers_display=""
caller=${DISPLAY:-${QV_CALLER_DISPLAY:-}}
case $caller in
  :*|unix:*)
    n=${caller#*:}
    n=${n%%.*}
    [[ $n =~ ^[0-9]+$ ]] && callers_display=":$((10#$n))"
    ;;
esac
start_xvfb
if [ -n "$display" ] && [ "$display" = "$callers_display" ]; then
  heldpid=$xpid
  start_xvfb
  kill "$heldpid" 2>/dev/null
  wait "$heldpid" 2>/dev/null
  heldpid=""
fi
if [ -z "$display" ]; then
  echo "xsession.sh: no free X display could be started" >&2
  exit 1
fi
export DISPLAY=$display
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# Off the user's D-Bus session bus, and off one started on demand for this
# display (D-Bus falls back to "autolaunch:" when no address is set): Qt would
# hand a tray icon to a status-notifier host found there instead of trayer.
# Nothing listens at this address; a command that needs a bus starts its own.
export DBUS_SESSION_BUS_ADDRESS=$bus_address
unset AT_SPI_BUS_ADDRESS
export "$session_mark"

i=0
set -f # a primary monitor's * is no pattern
for m in $monitors; do
  primary=""
  case $m in \**) primary="*"; m=${m#\*} ;; esac
  w=${m%%x*}; rest=${m#*x}; h=${rest%%+*}; pos=${rest#*+}; x=${pos%%+*}; y=${pos#*+}
  output=none
  [ "$i" -eq 0 ] && output=$(xrandr | awk '/ connected/ { print $1; exit }')
  # Millimetres for 96 dpi, so Qt keeps its usual font sizes. xrandr takes a
  # name that begins with * as the primary monitor's.
  if ! xrandr --setmonitor "${primary}qv-monitor-$i" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+$x+$y" "$output" >/dev/null; then
    echo "xsession.sh: monitor $m could not be declared" >&2
    exit 1
  fi
  i=$((i + 1))
done
set +f

# xfwm4's session bus: xfwm4 does not start without its settings service,
# which D-Bus starts on demand. Nothing else of the session is told its
# address.
start_wm_bus() {
  local bus=$session/wm-bus
  env -u QV_X_SESSION -u DBUS_SESSION_BUS_ADDRESS "$desktop_mark" dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$bus" >/dev/null 2>&1 &
  buspid=$!
  for _ in $(seq 1 200); do
    [ -S "$bus" ] && return 0
    kill -0 "$buspid" 2>/dev/null || break
    sleep 0.05
  done
  echo "xsession.sh: no D-Bus session bus could be started for xfwm4" >&2
  return 1
}

# The window manager's own words go to the session's folder; one that ends
# while the desktop comes up (a busy machine can make xfwm4 give up on its
# settings service) is started again, up to three times in all.
case $window_manager in
  openbox|icewm|xfwm4) ;;
  *)
    echo "xsession.sh: unknown window manager $window_manager" >&2
    exit 1
    ;;
esac
[ "$window_manager" = xfwm4 ] && { start_wm_bus || exit 1; }
wm_starts=0
start_wm() {
  wm_starts=$((wm_starts + 1))
  case $window_manager in
    openbox) openbox --sm-disable >>"$session/wm.log" 2>&1 & ;;
    icewm) icewm >>"$session/wm.log" 2>&1 & ;;
    xfwm4)
      env -u QV_X_SESSION "$desktop_mark" DBUS_SESSION_BUS_ADDRESS="unix:path=$session/wm-bus" \
        NO_AT_BRIDGE=1 GTK_A11Y=none xfwm4 --compositor=off >>"$session/wm.log" 2>&1 &
      ;;
  esac
  wmpid=$!
  # It announces itself (_NET_SUPPORTING_WM_CHECK) before it is ready for new
  # windows; the panel is watched for that below.
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
    kill -0 "$wmpid" 2>/dev/null || break
    sleep 0.05
  done
}
start_wm

screen_height=${size#*x}
if [ "$window_manager" = icewm ]; then
  panel_name="icewm's taskbar" panel_class='("icewm" "TaskBar")' panel_edge=bottom
else
  panel_name="trayer's panel" panel_class='("panel" "trayer")'
fi

start_panel() {
  [ "$window_manager" = icewm ] && return 0
  trayer --edge "$panel_edge" --align right --SetDockType true --SetPartialStrut true \
         --expand false --widthtype request --height 24 --transparent false \
         --tint 0x303030 >/dev/null 2>&1 &
  traypid=$!
}

stop_panel() {
  [ -n "$traypid" ] || return 0
  end_now "$traypid"
  traypid=""
}

# What keeps the desktop from being whole, in words; nothing when it is whole.
# The panel is managed once the window manager has given it WM_STATE; its
# edge is reserved once _NET_WORKAREA leaves it out.
desktop_lack() {
  local panel workarea x y w h
  kill -0 "$wmpid" 2>/dev/null || { echo "$window_manager is not running"; return; }
  panel=$(xwininfo -root -tree 2>/dev/null | awk -v class="$panel_class" 'index($0, class) { print $1; exit }')
  if [ -z "$panel" ]; then
    echo "$panel_name has no window"
    return
  fi
  if ! xprop -id "$panel" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; then
    echo "$window_manager does not manage $panel_name"
    return
  fi
  workarea=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/^_NET_WORKAREA(CARDINAL) = //p')
  IFS=', ' read -r x y w h _ <<<"$workarea"
  if [ -z "$h" ]; then
    echo "$window_manager sets no work area"
  elif { [ "$panel_edge" = top ] && [ "$y" -le 0 ]; } ||
       { [ "$panel_edge" != top ] && [ $((y + h)) -ge "$screen_height" ]; }; then
    echo "the work area (${w}x${h}+${x}+${y}) does not leave $panel_name's $panel_edge edge free"
  fi
}

# The window manager announces itself (_NET_SUPPORTING_WM_CHECK) before it
# is ready for new windows: a panel it misses then is never managed and its
# edge never reserved. Each try gives the panel longer (3 s, 6 s, 12 s, ...)
# before it is started again; a loaded machine may need the time.
lack=""
waited_from=$SECONDS
try_limit=3
while :; do
  start_panel
  try_from=$SECONDS
  while :; do
    lack=$(desktop_lack)
    [ -z "$lack" ] && break 2
    [ $((SECONDS - waited_from)) -ge "$desktop_wait" ] && break 2
    if ! kill -0 "$wmpid" 2>/dev/null; then
      wait "$wmpid" 2>/dev/null
      if [ "$wm_starts" -ge 3 ]; then
        lack="$window_manager ended $wm_starts times, last saying: $(tail -n 1 "$session/wm.log" 2>/dev/null)"
        break 2
      fi
      stop_panel
      start_wm
      break
    fi
    [ -n "$traypid" ] && ! kill -0 "$traypid" 2>/dev/null && break
    [ $((SECONDS - try_from)) -ge "$try_limit" ] && [ "$window_manager" != icewm ] && break
    sleep 0.1
  done
  stop_panel
  try_limit=$((try_limit * 2))
done
if [ -n "$lack" ]; then
  stop_panel
  echo "xsession.sh: the desktop was not whole after $((SECONDS - waited_from)) s ($lack); $command_name was not started" >&2
  exit 1
fi
# trayer takes the tray selection as it builds its panel window (a selection
# is no property of the root window: xprop cannot see it): by now it has.

# A test that must hold the window manager back for a moment (to show what a
# slow one does) finds it here.
export QV_X_WM_PID=$wmpid

# In the background, so that a signal to this script is handled at once; its
# standard input stays the script's own.
"$@" <&0 &
cmdpid=$!
wait "$cmdpid"
rc=$?
cmdpid=""
exit $rc
