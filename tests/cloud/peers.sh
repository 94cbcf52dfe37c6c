#!/usr/bin/env bash
# Starts or stops the local cloud peers for the cloud tests: the Authentication emulator and a
# gRPC Firestore peer, each on a free loopback port. Usage:
#   peers.sh start NODE_MODULES_DIR STATE_DIR   (writes STATE_DIR/peers.env when both answer)
#   peers.sh stop STATE_DIR
# AUTH_PORT and FIRESTORE_PORT, when set, fix the ports (for a build that has them built in).
set -euo pipefail

free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

wait_port() {  # port seconds
  for _ in $(seq 1 $(($2 * 10))); do
    if (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

stop() {
  local dir=$1
  for f in "$dir"/*.pid; do
    [ -e "$f" ] || continue
    local pid
    pid=$(cat "$f")
    # The emulator runs child processes: end the whole group started for it.
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    rm -f "$f"
  done
  rm -f "$dir/peers.env"
}

case "${1:-}" in
  start)
    modules=$2
    dir=$3
    mkdir -p "$dir/home"
    stop "$dir"
    if [ ! -x "$modules/.bin/firebase" ] || [ ! -d "$modules/@firestore-emulator/server" ]; then
      echo "cloud peers are not installed under $modules (scripts/install-peers.sh installs them)" >&2
      exit 1
    fi
    auth_port=${AUTH_PORT:-$(free_port)}
    fs_port=${FIRESTORE_PORT:-$(free_port)}
    cat > "$dir/firebase.json" <<JSON
{"emulators":{"auth":{"host":"127.0.0.1","port":$auth_port},"ui":{"enabled":false},"singleProjectMode":true}}
JSON
    # Each peer leads its own process group and holds none of this script's output: the caller
    # (ctest) waits for that output to close.
    (cd "$dir" && HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" NO_UPDATE_NOTIFIER=1 \
      exec setsid "$modules/.bin/firebase" emulators:start --only auth --project demo-test) \
      > "$dir/auth.log" 2>&1 < /dev/null &
    echo $! > "$dir/auth.pid"
    cat > "$dir/firestore.js" <<JS
const {FirestoreServer} = require('$modules/@firestore-emulator/server');
const {ServerCredentials} = require('$modules/@grpc/grpc-js');
const s = new FirestoreServer();
s.server.bindAsync('127.0.0.1:$fs_port', ServerCredentials.createInsecure(), (e) => {
  if (e) { console.error(e); process.exit(1); }
});
JS
    (exec setsid node "$dir/firestore.js") > "$dir/firestore.log" 2>&1 < /dev/null &
    echo $! > "$dir/firestore.pid"
    if ! wait_port "$fs_port" 20 || ! wait_port "$auth_port" 90; then
      echo "cloud peers did not start" >&2
      tail -20 "$dir/auth.log" "$dir/firestore.log" >&2 || true
      stop "$dir"
      exit 1
    fi
    printf 'AUTH_PORT=%s\nFIRESTORE_PORT=%s\nNODE_MODULES=%s\n' "$auth_port" "$fs_port" "$modules" \
      > "$dir/peers.env"
    ;;
  stop)
    stop "$2"
    ;;
  *)
    echo "usage: peers.sh start NODE_MODULES_DIR STATE_DIR | stop STATE_DIR" >&2
    exit 2
    ;;
esac
