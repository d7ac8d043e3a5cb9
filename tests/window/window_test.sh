#!/bin/sh
# The program in a real window: thalwick through the SDL back-end in a
# virtual X server. Sends a key, captures the window, checks that it holds
# the program's picture (a 4:3 window of several palette colours, not black
# or empty), then asks the program to end and checks that it shut down
# cleanly (exit status 0, the settings file written).
# Usage: window_test.sh BUILD_DIR
set -eu
build=${1:?build directory}
for tool in Xvfb xdotool xwd convert; do
  command -v $tool >/dev/null || { echo "window test: $tool missing (make deps installs it)"; exit 1; }
done
work=$(mktemp -d /tmp/thalwick-window-XXXXXX)
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/datagen" "$work"
cp "$build/tools/thalwick" "$work/thalwick"

# The server picks a free display itself and writes its number (another
# test run may be starting one at the same moment).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
i=0
until [ -s "$work/display" ] || [ $i -ge 300 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$work/display" ] || { echo "window test: the X server did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(cat "$work/display")
i=0
until xdotool getdisplaygeometry >/dev/null 2>&1 || [ $i -ge 300 ]; do sleep 0.1; i=$((i + 1)); done

cd "$work"
THALWICK_HOST=sdl SDL_AUDIODRIVER=dummy ./thalwick -nosound -name Window >"$work/game.log" 2>&1 &
game_pid=$!
window=$(timeout 60 xdotool search --sync --name '^Thalwick$' | head -n 1 || true)
[ -n "$window" ] || { echo "window test: no window"; exit 1; }
sleep 2
xdotool key --window "$window" space
sleep 1
xwd -id "$window" -silent | convert xwd:- "$work/window.png"
size=$(convert "$work/window.png" -format '%w %h' info:)
colours=$(convert "$work/window.png" -format '%k' info:)
mean=$(convert "$work/window.png" -colorspace Gray -format '%[fx:mean]' info:)
echo "window test: window $size, $colours colours, mean grey $mean"
set -- $size
[ $(( $1 * 3 )) -eq $(( $2 * 4 )) ] || { echo "window test: window is not 4:3"; exit 1; }
[ "$colours" -ge 3 ] || { echo "window test: the window holds no picture"; exit 1; }
awk "BEGIN { exit !($mean > 0.02) }" || { echo "window test: the window is black"; exit 1; }

# SDL turns SIGTERM into a quit event, as closing the window does.
kill -TERM "$game_pid"
status=0
wait "$game_pid" || status=$?
game_pid=""
[ "$status" -eq 0 ] || { echo "window test: exit status $status"; cat "$work/game.log"; exit 1; }
grep -q '^name= Window$' "$work/thalwik.ini" || { echo "window test: no settings written"; exit 1; }
echo "window test: passed"
