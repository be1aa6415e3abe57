#!/usr/bin/env bash
# Brings the suite up against the local reference service, for a developer or a tryout:
#   1. installs what is missing and builds (scripts/build.sh);
#   2. starts qv_refservice on 127.0.0.1:18080 with its data under
#      ${XDG_DATA_HOME:-~/.local/share}/quovra-tandro/refservice (QV_RUN_DATA chooses another folder);
#   3. creates a demo account there once, with a random password of 12 characters kept in
#      the data folder (with a display, an account file of an earlier run whose password the
#      log-in page cannot take gets a new demo account; the old file is kept beside it);
#   4. writes the suite's settings (install folder, the demo account) through the settings store;
#   5. starts what exists of the suite: the tray when it is built and a display is there,
#      otherwise the daemon qv_draxle; and qv_linkwatch, which prints every finished batch's
#      share link in this terminal;
#   6. prints how to upload with qv_pimsel, then waits; Ctrl-C stops what this script started.
# Environment: BUILD_DIR (default build), QV_RUN_NO_BUILD=1 (use the build as it is), QV_RUN_DATA, QV_DEMO_EMAIL (default demo@example.com),
# QV_RUN_PORT (default 18080): the service's port. Every program started here follows it
# through a deployment file of this run (QV_DEPLOYMENT_FILE), a copy of the build's with
# the service's web host on that port, and through QVAPI_BASE for the service library;
# the commands printed at the end begin with both.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-build}
if [ "${QV_RUN_NO_BUILD:-0}" = 0 ]; then
  BUILD_DIR=$BUILD_DIR bash scripts/build.sh
fi

BIN=$(cd "$BUILD_DIR/bin" && pwd)
PORT=${QV_RUN_PORT:-18080}
DATA=${QV_RUN_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/quovra-tandro/refservice}
DEMO_EMAIL=${QV_DEMO_EMAIL:-demo@example.com}
ACCOUNT_FILE="$DATA/demo-account"
LOG_DIR="$DATA/logs"
mkdir -p "$DATA" "$LOG_DIR"
chmod 700 "$DATA"

started=()
stop_started() {
  # Stops only what this script started, newest first, by process id.
  local i
  for (( i=${#started[@]}-1; i>=0; i-- )); do
    kill -TERM "${started[$i]}" 2>/dev/null || true
  done
  for (( i=${#started[@]}-1; i>=0; i-- )); do
    wait "${started[$i]}" 2>/dev/null || true
  done
}
trap stop_started EXIT
trap 'exit 130' INT TERM

service_url="http://127.0.0.1:$PORT"
service_answers() { curl -s -o /dev/null --noproxy '*' --max-time 2 "$service_url/blank.html"; }

# --- the deployment file of this run ----------------------------------------------
# The programs find the service's web host (for the connectivity probe and the
# upload address) in the deployment file; the build's names port 18080. This copy
# names the port of this run and keeps everything else, the cipher's key included.
DEPLOYMENT="$DATA/tandro-deployment.ini"
awk -v host="127.0.0.1:$PORT" '
  /^[[:space:]]*\[/ { section = $0; gsub(/[][[:space:]]/, "", section) }
  section == "hosts" && /^[[:space:]]*(production|development|test)[[:space:]]*=/ {
    split($0, kv, "="); gsub(/[[:space:]]/, "", kv[1]); print kv[1] " = " host; next }
  { print }' "$BIN/tandro-deployment.ini" >"$DEPLOYMENT.tmp"
mv "$DEPLOYMENT.tmp" "$DEPLOYMENT"
export QV_DEPLOYMENT_FILE="$DEPLOYMENT"

# --- the reference service ---------------------------------------------------
app_key=$(awk -F= '/^[[:space:]]*application_key[[:space:]]*=/ {gsub(/[[:space:]]/, "", $2); print $2}' \
  "$DEPLOYMENT")
if service_answers; then
  echo "A service already answers on $service_url; using it."
else
  "$BIN/qv_refservice" --port "$PORT" --data "$DATA" --app-key "$app_key" >"$LOG_DIR/refservice.log" 2>&1 &
  started+=($!)
  for _ in $(seq 1 100); do
    service_answers && break
    sleep 0.1
  done
  service_answers || { echo "qv_refservice did not start; see $LOG_DIR/refservice.log" >&2; exit 1; }
  echo "Reference service: $service_url (data in $DATA)"
fi

# With a display the user signs in on the suite's log-in page; without one the
# account goes into the settings directly (below).
if [ -x "$BIN/qv_tarvik" ] && [ -n "${DISPLAY:-}" ]; then with_tray=1; else with_tray=0; fi

# --- the demo account ----------------------------------------------------------
# The log-in page takes passwords of 6 to 15 characters, so the demo password is
# 12 hexadecimal digits. An account file from an earlier run may hold a longer one
# that nobody could type there: the service cannot change a password, so a run
# with a display gets a new demo account of its own name. The old account is
# still good (and is what the data folder's files belong to): its file is kept
# beside the new one, and a run without a display, which never shows the log-in
# page, goes on with it.
demo_password_fits() { [ "${#1}" -ge 6 ] && [ "${#1}" -le 15 ]; }
keep_old_account_file() {  # e-mail of the old account; sets kept to where its file now also is
  # The name is only a label: nothing in the e-mail may lead the copy elsewhere, and
  # it stays short enough for a file name (an e-mail may have 254 characters).
  local label=${1//[^A-Za-z0-9@._+-]/_} n=1
  label=${label:0:100}
  kept="$ACCOUNT_FILE.$label"
  while [ -e "$kept" ]; do
    n=$((n + 1))
    kept="$ACCOUNT_FILE.$label.$n"
  done
  if ! (umask 077; cp "$ACCOUNT_FILE" "$kept"); then
    rm -f "$kept"
    echo "Could not keep a copy of the demo account file $ACCOUNT_FILE as $kept;" \
         "nothing was changed." >&2
    return 1
  fi
}
create_demo_account() {  # e-mail; prints nothing, ends non-zero when the service refuses
  local email=$1 password reply
  password=$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')
  reply=$(curl -s --noproxy '*' --max-time 10 "$service_url/api/lib/create_account" \
    --data-urlencode "application_id=10" --data-urlencode "email=$email" \
    --data-urlencode "password=$password" --data-urlencode "display_name=Demo" \
    --data-urlencode "first_name=Demo" --data-urlencode "last_name=User")
  if ! grep -qx 'result=0' <<<"$reply"; then
    echo "Could not create the demo account $email:" >&2
    echo "$reply" >&2
    return 1
  fi
  # Checked step by step: this runs where a failure does not end the script, and a
  # file cut short by a full disk must not take the place of a whole one.
  if ! (umask 077; printf '%s\n%s\n' "$email" "$password" >"$ACCOUNT_FILE.tmp") ||
     ! mv "$ACCOUNT_FILE.tmp" "$ACCOUNT_FILE"; then
    rm -f "$ACCOUNT_FILE.tmp"
    echo "The demo account $email was made, but the file $ACCOUNT_FILE could not be written" \
         "(is the disk full?); the file is left as it was." >&2
    return 1
  fi
}
if [ ! -s "$ACCOUNT_FILE" ]; then
  if ! create_demo_account "$DEMO_EMAIL"; then
    echo "(An account of that name without its password in $ACCOUNT_FILE: choose another" \
         "QV_DEMO_EMAIL or another QV_RUN_DATA.)" >&2
    exit 1
  fi
  echo "Demo account created: $DEMO_EMAIL (password in $ACCOUNT_FILE)"
elif [ "$with_tray" = 1 ] && ! demo_password_fits "$(sed -n 2p "$ACCOUNT_FILE")"; then
  old_email=$(sed -n 1p "$ACCOUNT_FILE")
  new_email="${old_email%@*}-$(head -c 3 /dev/urandom | od -An -tx1 | tr -d ' \n')@${old_email#*@}"
  keep_old_account_file "$old_email" || exit 1
  create_demo_account "$new_email" || { rm -f "$kept"; exit 1; }
  echo "The demo account $old_email has a password longer than the log-in page takes" \
       "(6 to 15 characters); made the new demo account $new_email for the log-in page" \
       "(password in $ACCOUNT_FILE). The old account is unchanged on the service; its" \
       "e-mail and password are kept in $kept."
fi
DEMO_EMAIL=$(sed -n 1p "$ACCOUNT_FILE")

# --- the suite's settings -------------------------------------------------------
# With a display the user goes through the suite's own first run (licence,
# sign-in or a new account, welcome page) in the services manager; only the
# install folder is set here. Without one there is nobody to show it to, so
# the demo account is written into the settings directly.
if [ "$with_tray" = 1 ]; then
  "$BIN/qv_devsettings" --location "$BIN"
else
  sed -n 2p "$ACCOUNT_FILE" | "$BIN/qv_devsettings" --location "$BIN" --email "$DEMO_EMAIL" --password-stdin \
    --first-run-done
fi

# The service's certificate is its own: the service library trusts it through this.
export QVAPI_CAINFO="$DATA/cert.pem"
export QVAPI_BASE="$service_url"
# What reaches this run's service, in one place: what this script starts gets it
# exported, and every command it prints begins with it. The service library takes
# its address from QVAPI_BASE (not from the deployment file), so a command given
# only the deployment file would follow the port for the web host but log in at
# the default one.
run_env="QV_DEPLOYMENT_FILE=$DEPLOYMENT QVAPI_BASE=$service_url QVAPI_CAINFO=$QVAPI_CAINFO "

# --- the suite ------------------------------------------------------------------
if [ "$with_tray" = 1 ]; then
  # The tray starts the daemon, the status panel and the services manager, and stops
  # them when it ends (Ctrl-C here, or Quit in its menu).
  "$BIN/qv_tarvik" >"$LOG_DIR/tarvik.log" 2>&1 &
  started+=($!)
  echo "Started the suite from the tray qv_tarvik (log: $LOG_DIR/tarvik.log)."
else
  "$BIN/qv_draxle" >"$LOG_DIR/draxle.log" 2>&1 &
  started+=($!)
  if [ -z "${DISPLAY:-}" ]; then why="no display"; else why="qv_tarvik is not built"; fi
  echo "Started the daemon qv_draxle alone ($why; log: $LOG_DIR/draxle.log)."
fi
# The links go to this terminal (standard error); the transport's chatter to the log.
"$BIN/qv_linkwatch" >"$LOG_DIR/linkwatch.log" &
started+=($!)

if [ "$with_tray" = 1 ]; then
  cat <<EOT

On a first run the services manager shows the licence and then the log-in
window. Sign in with the demo account of the reference service:

    e-mail:   $DEMO_EMAIL
    password: $(sed -n 2p "$ACCOUNT_FILE")

or create an account of your own there ("Create New Account").
EOT
fi

cat <<EOT

The suite runs against $service_url$( [ "$with_tray" = 1 ] || echo ", signed in as $DEMO_EMAIL").

Upload files from another terminal (batch id, folder key, number of files in the
batch, paths; a folder key of 9 characters or fewer means the default folder; paths
may be relative):

    ${run_env}$BIN/qv_pimsel batch001 default 2 ~/Pictures/a.png ~/notes.txt

Each finished batch's share link appears below (from qv_linkwatch); open it in a browser to see the files.
Check everything at once with:

    ${run_env}$BIN/qv_diagnostics

Start the suite again after quitting it from the tray's menu (while this script runs) with:

    ${run_env}$BIN/qv_launcher --start

Logs of what this script started: $LOG_DIR. The suite's own readable error log:
~/.config/Quovra/error_log.log0.

Press Ctrl-C to stop.
EOT
wait
