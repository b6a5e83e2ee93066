#!/usr/bin/env bash
# Walks the window along the paths beyond a part set on a virtual screen, with real input
# (xdotool) and pictures of the screen (ImageMagick's import): a sparse 5 GiB source split into
# numbered pieces through the offer and joined back, its checksum file checked by sha256sum -c and
# the pieces rebuilt by 7z; a 2 GiB source at 100 KB answered No, then Yes, then stopped with
# Escape; 7-Zip's volumes and GNU split's pieces joined; `kelvora report.d05` and
# `kelvora film.mkv.003` opened in the join panel and joined. Fails at the first check that does
# not hold; the pictures go to OUT_DIR (build/walk by default), one per step.
#
#   tools/window-walk.sh [KELVORA [OUT_DIR]]      (needs Xvfb, openbox, xdotool, ImageMagick, 7z)
set -euo pipefail
cd "$(dirname "$0")/.."

kelvora=$(realpath "${1:-build/test/app/kelvora}")
out=$(mkdir -p "${2:-build/walk}" && realpath "${2:-build/walk}")
for tool in Xvfb openbox xdotool xwininfo import 7z sha256sum split; do
  command -v "$tool" >/dev/null || { echo "window-walk: $tool is not installed" >&2; exit 2; }
done
# No '.' in the scratch path: the part names are cut at the path's first '.'.
scratch=$(mktemp -d /tmp/kelvora-walk-XXXXXX)
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap finish EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }
step=0
shot() {  # NAME: a picture of the whole screen
  step=$((step + 1))
  sleep 0.4
  import -window root "$out/$(printf %02d "$step")-$1.png"
}

export DISPLAY=:$((90 + RANDOM % 100))
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

app=
start() {  # [FILE]: the window, started in the folder of FILE
  (cd "$scratch" && exec "$kelvora" "$@") >/dev/null 2>&1 &
  app=$!
  pids+=("$app")
  for _ in $(seq 50); do
    window=$(xdotool search --onlyvisible --name '^Kelvora 1\.00$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || fail "the window did not come up"
  read -r wx wy < <(xwininfo -id "$window" |
    awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}')
  read -r ww wh < <(xwininfo -id "$window" | awk '/Width/ {w = $2} /Height/ {h = $2} END {print w, h}')
}
click() {  # X Y: the point of the main dialog at X, Y dialog units (324 x 282 in all)
  xdotool mousemove $((wx + $1 * ww / 324)) $((wy + $2 * wh / 282)) click 1
  sleep 0.3
}
typed() { xdotool type --delay 15 "$1"; }
box() {  # SECONDS: waits for the next message box (its caption is the program's name)
  for _ in $(seq 25); do  # the one answered last gone
    xdotool search --onlyvisible --name '^kelvora$' >/dev/null 2>&1 || break
    sleep 0.2
  done
  for _ in $(seq $(($1 * 5))); do
    xdotool search --onlyvisible --name '^kelvora$' >/dev/null 2>&1 && { sleep 0.3; return; }
    sleep 0.2
  done
  fail "no message box within $1 s"
}
quit() { click 162 266; wait "$app" 2>/dev/null || true; }

# Controls, at their centres in dialog units.
SPLIT_BROWSE="41 51" PRESET_100KB="99 85" CUSTOM_SIZE="90 98" SIZE_KB="114 113"
SPLIT_GO="83 210" JOIN_BROWSE="201 53" JOIN_OUTPUT="242 186" JOIN_GO="243 210"
choose() {  # BUTTON PATH: the chooser that BUTTON opens, answered with PATH
  # shellcheck disable=SC2086  # two numbers
  click $1
  sleep 0.8
  typed "$2"
  xdotool key Return
  sleep 0.8
}

# ----- A sparse 5 GiB source, split into pieces of 4194303 KB and joined back ------------------
mkdir "$scratch/big"
truncate -s 5G "$scratch/big/film.mkv"
for offset in 0 1073741824 4294967291 4831838208 5368705024; do
  head -c 4096 /dev/urandom | dd of="$scratch/big/film.mkv" bs=1 seek="$offset" conv=notrunc status=none
done
start
choose "$SPLIT_BROWSE" "$scratch/big/film.mkv"
box 5
shot big-offer
xdotool key alt+y
shot big-taken
# shellcheck disable=SC2086
click $CUSTOM_SIZE
# shellcheck disable=SC2086
click $SIZE_KB
xdotool key ctrl+a
typed 4194303
shot big-size
# shellcheck disable=SC2086
click $SPLIT_GO
box 120
shot big-done
xdotool key Return
(cd "$scratch/big" && sha256sum -c film.mkv.sha256) || fail "sha256sum -c film.mkv.sha256"
mkdir "$scratch/by7z"
(cd "$scratch/big" && 7z x film.mkv.001 -o"$scratch/by7z" -y >/dev/null) || fail "7z x film.mkv.001"
cmp "$scratch/by7z/film.mkv" "$scratch/big/film.mkv" || fail "7z rebuilt another file"
rm -rf "$scratch/by7z"
echo "5 GiB: $(cd "$scratch/big" && echo film.mkv.*) written; sha256sum -c and 7z x agree"
mv "$scratch/big/film.mkv" "$scratch/big/original.mkv"
choose "$JOIN_BROWSE" "$scratch/big/film.mkv.002"
shot big-join-shown
# shellcheck disable=SC2086
click $JOIN_GO
box 120
shot big-joined
xdotool key Return
cmp "$scratch/big/film.mkv" "$scratch/big/original.mkv" || fail "the joined 5 GiB file differs"
echo "5 GiB: joined in the window, byte for byte"
rm -rf "$scratch/big"

# ----- A sparse 2 GiB source at 100 KB: No, then Yes, then a stop -------------------------------
mkdir "$scratch/two"
truncate -s 2G "$scratch/two/mail.iso"
head -c 4096 /dev/urandom | dd of="$scratch/two/mail.iso" bs=1 seek=12345678 conv=notrunc status=none
choose "$SPLIT_BROWSE" "$scratch/two/mail.iso"
# shellcheck disable=SC2086
click $PRESET_100KB
shot two-chosen
# shellcheck disable=SC2086
click $SPLIT_GO
box 5
shot two-offer
xdotool key Return  # the default, No
shot two-no
[ "$(ls "$scratch/two")" = mail.iso ] || fail "No wrote: $(ls "$scratch/two")"
# shellcheck disable=SC2086
click $SPLIT_GO
box 5
xdotool key alt+y
box 120
shot two-done
xdotool key Return
count=$(find "$scratch/two" -name 'mail.iso.[0-9]*' | wc -l)
[ "$count" = 20972 ] && [ -f "$scratch/two/mail.iso.sha256" ] || fail "$count pieces written"
echo "2 GiB at 100 KB: No wrote nothing; Yes wrote $count pieces and mail.iso.sha256"
find "$scratch/two" -name 'mail.iso.*' -delete
choose "$SPLIT_BROWSE" "$scratch/two/mail.iso"
# shellcheck disable=SC2086
click $PRESET_100KB
# shellcheck disable=SC2086
click $SPLIT_GO
box 5
xdotool key alt+y
sleep 1
xdotool key Escape
box 5
shot two-stop
xdotool key alt+y
sleep 1
shot two-stopped
[ "$(ls "$scratch/two")" = mail.iso ] || fail "a stop left: $(ls "$scratch/two" | head)"
echo "2 GiB at 100 KB: Escape, Stop? Yes left nothing"
rm -rf "$scratch/two"

# ----- 7-Zip's volumes and GNU split's pieces ----------------------------------------------------
mkdir "$scratch/seven" "$scratch/gnu"
head -c 36000000 /dev/urandom >"$scratch/seven/album.tar"
(cd "$scratch/seven" && 7z a -v10m -mx0 album.7z album.tar >/dev/null && rm album.tar)
expected=$(cat "$scratch/seven"/album.7z.0* | sha256sum)
choose "$JOIN_BROWSE" "$scratch/seven/album.7z.003"
shot seven-shown
# shellcheck disable=SC2086
click $JOIN_GO
box 30
shot seven-joined
xdotool key Return
[ "$(sha256sum <"$scratch/seven/album.7z")" = "$expected" ] || fail "album.7z differs"
(cd "$scratch/seven" && 7z t album.7z >/dev/null) || fail "7z t album.7z"
echo "7-Zip volumes: joined in the window into album.7z, byte for byte"
head -c 25000000 /dev/urandom >"$scratch/photo.raw"
(cd "$scratch/gnu" && split -b 10M "$scratch/photo.raw")
choose "$JOIN_BROWSE" "$scratch/gnu/xaa"
shot gnu-shown
# shellcheck disable=SC2086
click $JOIN_OUTPUT
xdotool key ctrl+a
typed "$scratch/gnu/photo.raw"
# shellcheck disable=SC2086
click $JOIN_GO
box 30
shot gnu-joined
xdotool key Return
cmp "$scratch/gnu/photo.raw" "$scratch/photo.raw" || fail "the GNU split pieces joined into another file"
echo "GNU split pieces: joined in the window, byte for byte"
quit

# ----- Opened from a file manager ----------------------------------------------------------------
mkdir "$scratch/fm"
head -c 700000 /dev/urandom >"$scratch/fm/report.doc"
head -c 36000000 /dev/urandom >"$scratch/fm/film.mkv"
cli=$(dirname "$kelvora")/../cli/kelvora-cli
[ -x "$cli" ] || cli=kelvora-cli
(cd "$scratch/fm" && "$cli" split report.doc --size 100 -q && "$cli" split film.mkv -s 10M --pieces -q)
mv "$scratch/fm/report.doc" "$scratch/report.doc"
mv "$scratch/fm/film.mkv" "$scratch/film.mkv"
for given in report.d05 film.mkv.003; do
  start "$scratch/fm/$given"
  shot "opened-$given"
  # shellcheck disable=SC2086
  click $JOIN_GO
  box 30
  xdotool key Return
  quit
done
cmp "$scratch/fm/report.doc" "$scratch/report.doc" || fail "report.d05's set joined into another file"
cmp "$scratch/fm/film.mkv" "$scratch/film.mkv" || fail "film.mkv.003's set joined into another file"
echo "kelvora report.d05, kelvora film.mkv.003: the join panel, and joined byte for byte"
echo "pictures in $out"
