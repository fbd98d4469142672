#!/bin/sh
# Starts and stops the Bluetooth stack daemon. The daemon makes its socket
# and audio FIFO under /var/run itself once it is ready.
PIDFILE=/var/run/bsad.pid

running() {
    [ -f "$PIDFILE" ] && kill -0 "$(cat "$PIDFILE")" 2>/dev/null
}

case "$1" in
start)
    running && exit 0
    bsad </dev/null >/dev/null &
    echo $! >"$PIDFILE"
    ;;
stop)
    if running; then
        pid=$(cat "$PIDFILE")
        kill "$pid"
        # The daemon removes its socket as it ends: gone within two
        # seconds, or forced.
        i=0
        while [ -e /var/run/bt-daemon-socket ] && [ $i -lt 40 ]; do
            sleep 0.05
            i=$((i + 1))
        done
        kill -9 "$pid" 2>/dev/null
        rm -f /var/run/bt-daemon-socket /var/run/bt-avk-fifo
    fi
    rm -f "$PIDFILE"
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
exit 0
