#!/usr/bin/env bash
# Ends what a test left behind, however the test ended: every process whose
# environment names the test's folder, the message queues named after the
# homes those processes used, and the folder itself (tests/isolated.sh).
#
# Processes are found by their environment, not by their parents: a program
# that detached itself (a double fork, as QProcess::startDetached does) is no
# longer in the test's process tree, but it still carries the HOME, TMPDIR and
# XDG folders the test gave it.
#
#   leftovers.sh end ROOT    ends them now; prints "program <name> <pid>" for
#                            each process it had to end and "queue <name>" for
#                            each queue it removed
#   leftovers.sh watch ROOT  reads a line naming the queues that existed
#                            before the test, waits for the end of its
#                            standard input (a pipe whose other end only
#                            isolated.sh holds), then does the same and also
#                            removes the test's queues of processes that died
#                            on their own, unless the line "done" came first:
#                            isolated.sh then cleaned up itself
# Sourced, it only defines functions: leftovers_snapshot before the test, and
# leftovers_end ROOT [sweep] after it, which does what "end" does (with
# "sweep", what "watch" does) and leaves what it ended in leftovers_programs
# (name by pid) and the queues it removed in leftovers_removed;
# support/xsession.sh ends what is left in its session with
# leftovers_end_marked.

# The words of the named receivers, as Communication::queueName() hashes them
# with the home path; the anonymous receivers' words are random, so those
# queues are found in the processes that hold them.
leftovers_queue_words=(draxle yortel pimsel selkor tarvik olvex tester2 tester1_123123123123123123123)
leftovers_grace_ms=3000
leftovers_settle_ms=0

# What leftovers_scan looks for: grep's arguments, matched against each
# entry of a process's environment; and processes to spare (by pid).
leftovers_match=()
declare -A leftovers_spare=()
# The queues leftovers_track has noted.
declare -A leftovers_tracked=()

# The processes that match, this shell and the spared ones excepted. grep runs
# with an empty environment, or it would find itself.
leftovers_scan() {
  local f pid
  leftovers_pids=()
  for f in $(exec -c grep -lsz "${leftovers_match[@]}" /proc/[0-9]*/environ); do
    pid=${f#/proc/}
    pid=${pid%/environ}
    [ "$pid" != "$$" ] && [ -z "${leftovers_spare[$pid]:-}" ] && leftovers_pids+=("$pid")
  done
}

# An X server goes last, once its clients have ended: they end as on a
# log-out, not by losing their display.
leftovers_clients_first() {
  local pid name clients=()
  for pid in "${leftovers_pids[@]}"; do
    name=""
    read -r name 2>/dev/null <"/proc/$pid/comm"
    [ "$name" = Xvfb ] || clients+=("$pid")
  done
  [ ${#clients[@]} -gt 0 ] && leftovers_pids=("${clients[@]}")
}

# What each process is, which homes it used and which queues it holds: read
# before it is ended, since a process killed outright removes nothing.
leftovers_note() {
  local pid name home q
  for pid in "${leftovers_pids[@]}"; do
    read -r name 2>/dev/null <"/proc/$pid/comm" || continue
    leftovers_programs[$pid]=$name
    home=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^HOME=//p')
    [ -n "$home" ] && leftovers_homes["${home%/}"]=1
    for q in $({ cat "/proc/$pid/maps"; ls -l "/proc/$pid/fd"; } 2>/dev/null | grep -o '/dev/shm/QVD[0-9a-f]*'); do
      leftovers_queues[${q#/dev/shm/}]=1
    done
  done
}

# While a test runs, isolated.sh notes now and then which queues its
# processes hold, in ROOT/.held-queues: a queue of a process that then dies
# on its own (an anonymous one has a random name) is still known as the
# test's own afterwards. The helpers run with an empty environment, so they
# never count among the test's processes.
leftovers_track() {
  local root=$1 name maps=() fds=()
  leftovers_match=(-F -e "$root/")
  leftovers_scan
  [ ${#leftovers_pids[@]} -eq 0 ] && return 0
  for name in "${leftovers_pids[@]}"; do
    maps+=("/proc/$name/maps")
    fds+=("/proc/$name/fd")
  done
  for name in $({
    (exec -c grep -ho '/dev/shm/QVD[0-9a-f]*' "${maps[@]}")
    exec -c find "${fds[@]}" -maxdepth 1 -lname '/dev/shm/QVD*' -printf '%l\n'
  } 2>/dev/null); do
    name=${name#/dev/shm/}
    [ -n "${leftovers_tracked[$name]:-}" ] && continue
    leftovers_tracked[$name]=1
    echo "$name" >>"$root/.held-queues"
  done 2>/dev/null
}

# Stopped first, all of them, so none can start another (the tray starts its
# programs again when they die); then asked to end, a short grace to do so
# (and remove their queues), then killed. Whatever started meanwhile is found
# by the next round.
leftovers_end_processes() {
  local round waited=0 pid acting left
  local -A now
  # A process on its way out (a shell's last child, a program still removing
  # its queues) is not left running: it gets leftovers_settle_ms to go.
  leftovers_scan
  while [ ${#leftovers_pids[@]} -gt 0 ] && [ $waited -lt "$leftovers_settle_ms" ]; do
    sleep 0.05
    waited=$((waited + 50))
    leftovers_scan
  done
  for round in 1 2 3 4 5 6 7 8 9 10; do
    leftovers_scan
    [ ${#leftovers_pids[@]} -eq 0 ] && return 0
    leftovers_clients_first
    leftovers_note
    acting=("${leftovers_pids[@]}")
    kill -STOP "${acting[@]}" 2>/dev/null
    kill -TERM "${acting[@]}" 2>/dev/null
    kill -CONT "${acting[@]}" 2>/dev/null
    waited=0
    while :; do
      leftovers_scan
      now=()
      for pid in "${leftovers_pids[@]}"; do
        now[$pid]=1
      done
      left=()
      for pid in "${acting[@]}"; do
        [ -n "${now[$pid]:-}" ] && left+=("$pid")
      done
      [ ${#left[@]} -eq 0 ] || [ $waited -ge $leftovers_grace_ms ] && break
      sleep 0.05
      waited=$((waited + 50))
    done
    [ ${#left[@]} -gt 0 ] && kill -KILL "${left[@]}" 2>/dev/null
  done
}

# The named queues of the homes given after SCRATCH, one a line, hashed by
# one md5sum over small files in SCRATCH (inside the test's folder, which
# goes anyway).
leftovers_named_queues() {
  local scratch=$1 home word n=0 sum
  shift
  [ $# -gt 0 ] && mkdir -p "$scratch" || return 0
  for home; do
    for word in "${leftovers_queue_words[@]}"; do
      printf '%s' "$word$home" >"$scratch/$n"
      n=$((n + 1))
    done
  done
  (cd "$scratch" && md5sum -- *) | while read -r sum _; do
    echo "QVD${sum:0:13}"
  done
}

leftovers_remove_queue() {
  if [ -O "/dev/shm/$1" ] && rm -f "/dev/shm/$1"; then
    leftovers_removed+=("$1")
    echo "queue $1"
  fi
}

leftovers_remove_queues() {
  local root=$1 name home homes=()
  for home in "${!leftovers_homes[@]}"; do
    [[ $home == "$root"/* ]] && homes+=("$home")
  done
  for name in $(leftovers_named_queues "$root/.queue-names" "${homes[@]}"); do
    leftovers_queues[$name]=1
  done
  for name in "${!leftovers_queues[@]}"; do
    leftovers_remove_queue "$name"
  done
}

# The queues that exist now, to tell later which ones appeared meanwhile.
leftovers_snapshot() {
  local f
  declare -gA leftovers_before=()
  for f in /dev/shm/QVD*; do
    [ -e "$f" ] && leftovers_before[${f#/dev/shm/}]=1
  done
}

# The queues of processes that died on their own (a test that crashed, a
# program it killed outright) are held by nobody: those of this test are
# known by name, as the named queues of the folders in its own folder (a
# home it made there, such as a temporary folder that a crash left behind),
# or from leftovers_track, as held by its processes while it ran. What is
# removed here appeared since the snapshot, is ours, and is neither open nor
# mapped by any living process (a reader keeps its queue open while it
# reads; a sender maps it). Queues of other tests, stale ones kept on
# purpose included, stay.
leftovers_sweep_queues() {
  local root=$1 f name
  declare -A candidates=() held=()
  for f in /dev/shm/QVD*; do
    name=${f#/dev/shm/}
    [[ $name =~ ^QVD[0-9a-f]{13}$ ]] || continue
    [ -z "${leftovers_before[$name]:-}" ] && [ -O "$f" ] && candidates[$name]=1
  done
  [ ${#candidates[@]} -eq 0 ] && return 0
  for name in $({
    grep -ho '/dev/shm/QVD[0-9a-f]*' /proc/[0-9]*/maps
    find /proc/[0-9]*/fd -maxdepth 1 -lname '/dev/shm/QVD*' -printf '%l\n'
  } 2>/dev/null); do
    held[${name#/dev/shm/}]=1
  done
  # Homes sit a few levels down (HOME, a temporary folder in TMPDIR, a home
  # inside that); a test that made a large tree stops the search early.
  local folders=()
  mapfile -t folders < <(find "$root" -mindepth 1 -maxdepth 4 -type d \
    -not -path "$root/.*" 2>/dev/null | head -n 2000)
  for name in $(
    leftovers_named_queues "$root/.own-queue-names" "${folders[@]}"
    cat "$root/.held-queues" 2>/dev/null
  ); do
    [ -n "${candidates[$name]:-}" ] && [ -z "${held[$name]:-}" ] && leftovers_remove_queue "$name"
    candidates[$name]=""
  done
}

# ROOT, and "sweep" when the test did not end cleanly: then the queues of
# processes that died on their own go too (leftovers_snapshot came first).
leftovers_end() {
  local root=$1 sweep=${2:-}
  case $root in
    /*/qvtest.?*) ;;
    *) echo "leftovers.sh: not a test folder: '$root'" >&2; return 2 ;;
  esac
  leftovers_reset
  leftovers_match=(-F -e "$root/")
  leftovers_homes["$root/home"]=1
  leftovers_end_processes
  leftovers_list_programs
  leftovers_remove_queues "$root"
  [ "$sweep" = sweep ] && leftovers_sweep_queues "$root"
  rm -rf "$root"
}

# The programs still in an X session end before its display does, their
# queues with them. They are the processes whose environment holds one of the
# given entries (the marks support/xsession.sh gives everything it starts),
# never all that use the display: programs of others may name it too. What is
# spared (the desktop's own window manager and tray) stays.
leftovers_end_marked() {
  local name entry
  leftovers_reset
  [ $# -gt 0 ] || return 2
  leftovers_match=(-x -F)
  for entry; do
    leftovers_match+=(-e "$entry")
  done
  leftovers_end_processes
  leftovers_list_programs
  for name in "${!leftovers_queues[@]}"; do
    leftovers_remove_queue "$name"
  done
}

leftovers_reset() {
  leftovers_pids=() leftovers_removed=()
  declare -gA leftovers_programs=() leftovers_homes=() leftovers_queues=()
}

leftovers_list_programs() {
  local pid
  for pid in "${!leftovers_programs[@]}"; do
    echo "program ${leftovers_programs[$pid]} $pid"
  done
}

# "name (pid), ..." of what the last leftovers_end or leftovers_end_marked
# ended; empty when nothing.
leftovers_summary() {
  local pid out=""
  for pid in "${!leftovers_programs[@]}"; do
    out+="${out:+, }${leftovers_programs[$pid]} ($pid)"
  done
  echo "$out"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  case ${1:-} in
    end) leftovers_end "${2:-}" ;;
    watch)
      # First line: the queues that existed before the test started.
      declare -A leftovers_before=()
      line=""
      IFS= read -r line
      for name in $line; do
        leftovers_before[$name]=1
      done
      line=""
      IFS= read -r line
      [ "$line" = done ] && exit 0
      leftovers_end "${2:-}" sweep >/dev/null 2>&1
      ;;
    *) echo "usage: leftovers.sh end|watch ROOT" >&2; exit 2 ;;
  esac
fi
