#!/usr/bin/env bash
# Runs `korvane --demo` under a virtual X server with a tray host and checks
# the printed road: modem switch, mirror, upload, teardown, in this order.
# Usage: demo_road.sh KORVANE [EMULATOR]; with an emulator (the Windows
# program under wine) the pictures are BMP files and a display already set
# is used as it is. DEMO_LANGUAGE=en runs it for a user whose language is
# English (LANGUAGE=en; under wine an English user language); otherwise the
# locale is C and the balloons and boxes are the texts as specified, byte for
# byte (under wine with --language ru: wine gives a Russian user language
# only where the system has the Russian locale).
set -uo pipefail
korvane=$1
emulator=${2:-}
picture=png
[ -n "$emulator" ] && picture=bmp
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing"; exit 77; }
language=${DEMO_LANGUAGE:-ru}
unset LANGUAGE LC_MESSAGES
option=
# Wine names host files in the locale's character set: under C it can name
# no Cyrillic file (the phone's folders), so it gets C.UTF-8, English as well.
if [ "$language" = en ]; then
  export LANGUAGE=en LC_ALL=C
  [ -n "$emulator" ] && export LC_ALL=C.UTF-8
else
  export LC_ALL=C
  [ -n "$emulator" ] && export LC_ALL=C.UTF-8 && option="--language ru"
fi

work=$(mktemp -d /tmp/korvane-demo-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/drives"
# A runtime folder of its own: the drive-letter links of this run stay apart from any other.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
cd "$work"

if [ -n "$emulator" ]; then
  # shellcheck disable=SC2086 # the option is two words or none
  run() { "$emulator" "$korvane" $option --demo shots; }
  if [ -n "${DISPLAY:-}" ]; then
    run >out.log 2>err.log
  else
    export -f run; export emulator korvane option
    xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x900x24" bash -c run >out.log 2>err.log
  fi
else
  xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1280x900x24" sh -c '
    if command -v trayer >/dev/null; then
      trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
      sleep 1
    fi
    "$0" --demo shots; status=$?
    kill $! 2>/dev/null
    exit $status' "$korvane" >out.log 2>err.log
fi
status=$?
cat out.log
[ $status -eq 0 ] || { echo "korvane --demo exited with $status"; cat err.log; exit 1; }

# What the user reads, whole lines in order (a balloon's route aside).
if [ "$language" = en ]; then
  said=(
    'balloon (info): Korvane: Phone found!\n\rReading the files...'
    'balloon (info): Korvane: File system ready!'
    'error box: Only one file can be copied at a time!'
    'balloon (error): Korvane: Phone disconnected!'
  )
else
  said=(
    'balloon (info): Korvane: Телефон найден!\n\rИдёт чтение файлов...'
    'balloon (info): Korvane: Файловая система готова!'
    'error box: Можно копировать только один файл в одно время!'
    'balloon (error): Korvane: Телефон отключен!'
  )
fi
# The Windows program's lines end in CR LF.
heard=$(tr -d '\r' <out.log | grep -E '^(balloon \(|error box: )' | sed -E 's/  \[[a-z ]+\]$//')
[ "$heard" = "$(printf '%s\n' "${said[@]}")" ] || { printf 'the balloons and boxes differ from:\n'; printf '%s\n' "${said[@]}"; exit 1; }

expected=(
  'debug: AT: Phone Switch (info)'
  "${said[0]}"
  'debug: P2K: Get File List (info)'
  'box: '
  "${said[1]}"
  'demo: copied '
  "${said[2]}"
  'debug: P2K: File Open (info)'
  'debug: P2K: File Upload (info)'
  'demo: the phone holds /a/mobile/picture/korvane-demo.jpg'
  "${said[3]}"
  'demo: mirror and drive letters removed'
  'demo: road completed'
)
line=0
for text in "${expected[@]}"; do
  found=$(tail -n +$((line + 1)) out.log | grep -nF -m1 -- "$text" | cut -d: -f1)
  [ -n "$found" ] || { echo "missing, or out of order: $text"; exit 1; }
  line=$((line + found))
done
if grep -q 'File Upload is Failed\|FAILED' out.log; then echo "a step failed"; exit 1; fi
for shot in form1-start form1 balloon form2 teardown; do
  shot=$shot.$picture
  [ -s "shots/$shot" ] || { echo "screenshot missing: $shot"; exit 1; }
done
[ -z "$(ls drives)" ] || { echo "the mirror is still there"; exit 1; }
echo "demo road: ok"
