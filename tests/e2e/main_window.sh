# Sourced by the end-to-end scripts' inner parts: starts the program in
# PROGRAM and waits until its main window has the keyboard focus. Sets pid
# (the program, killed on exit) and w (the main window).
"$PROGRAM" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
w=$(timeout 20 xdotool search --sync --onlyvisible --name "^Skedlog v1.4.5\$" | head -n 1)
xdotool windowfocus --sync "$w"
for _ in $(seq 50); do
    [ "$(xdotool getwindowfocus)" = "$w" ] && break
    sleep 0.1
done
