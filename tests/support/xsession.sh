#!/usr/bin/env bash
# Runs one command inside a desktop of its own: Xvfb on a free display, openbox as
# the window manager and trayer as the system tray (freedesktop notification
# area). Everything started here is stopped afterwards. Used by the tests labelled
# "x11" (qv_add_test ... X11) and by scripts that take screenshots.
#   QV_X_SIZE   screen size, default 1280x800
set -u
size=${QV_X_SIZE:-1280x800}

display=""
# Runs that start together take turns choosing: a display counts as taken
# only once its server has written its lock file, and without the turn two
# runs could both see the first one's server come up and share it.
exec 9>"/tmp/qv-xsession-$(id -u).lock"
flock 9
for n in $(seq 90 250); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    # Claim the number; Xvfb refuses it if another run got there first.
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 9>&- &
    xpid=$!
    for _ in $(seq 1 100); do
      if [ -e "/tmp/.X11-unix/X$n" ] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        display=":$n"; break
      fi
      kill -0 "$xpid" 2>/dev/null || break
      sleep 0.05
    done
    [ -n "$display" ] && break
    kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null
  fi
done
flock -u 9
exec 9>&-
if [ -z "$display" ]; then
  echo "xsession.sh: no free X display could be started" >&2
  exit 1
fi
export DISPLAY=$display
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

openbox --sm-disable >/dev/null 2>&1 &
wmpid=$!
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
  sleep 0.05
done
trayer --edge bottom --align right --SetDockType true --SetPartialStrut true \
       --expand false --widthtype request --height 24 --transparent false \
       --tint 0x303030 >/dev/null 2>&1 &
traypid=$!
for _ in $(seq 1 100); do
  xprop -root 2>/dev/null | grep -q "_NET_SYSTEM_TRAY_S0" && break
  xdpyinfo >/dev/null 2>&1 && xprop -root -notype _NET_CLIENT_LIST 2>/dev/null | grep -q "0x" && break
  sleep 0.05
done
sleep 0.2

"$@"
rc=$?

kill "$traypid" "$wmpid" 2>/dev/null
kill "$xpid" 2>/dev/null
wait "$traypid" "$wmpid" "$xpid" 2>/dev/null
exit $rc
