#!/bin/sh
# Runs an end-to-end test binary with the modem-control shim preloaded, in a
# private mount namespace when the system allows one. Where it does not, the
# binary runs as it is and reports its tests skipped.
# usage: runprivate.sh SHIM TEST [ARGS...]
shim=$1
shift
if unshare -m --propagation private true 2>/dev/null; then
    exec unshare -m --propagation private env LD_PRELOAD="$shim" "$@"
fi
exec env LD_PRELOAD="$shim" "$@"
