#!/usr/bin/env bash
# CVLSync --pair on a fresh folder and registry: device.conf written with an id, the partner key and the
# device folder in the store (whose file doubles each backslash); a configured id kept; wrong arguments refused with code 2.
#   pair_test.sh CVLSYNC
set -u
program=$1
. "$(dirname "$0")/../../../tests/program_env.sh"
trap 'rm -rf "$work"' EXIT

out=$("$program" --pair "$work/card" "Bob's PPC" 2>&1) || { echo "pairing failed: $out"; exit 1; }
[ -d "$work/card/fs" ] || { echo "no fs folder"; exit 1; }
grep -q '^id=0x[0-9A-F]*$' "$work/card/device.conf" || { echo "no id in device.conf"; cat "$work/card/device.conf"; exit 1; }
grep -qx 'personal=\\My Documents' "$work/card/device.conf" || { echo "no personal folder"; exit 1; }
id=$(sed -n 's/^id=0x//p' "$work/card/device.conf" | tr 'A-F' 'a-f')
printf '%s\n' "$out" | grep -qF "(device $id)" || { echo "the message does not name device $id: $out"; exit 1; }
grep -q "Bob's PPC" "$work/registry" || { echo "no display name in the store"; exit 1; }
grep -qiF 'Partners\\'"$id" "$work/registry" || { echo "no partner key $id"; cat "$work/registry"; exit 1; }
grep -q "$work/card" "$work/registry" || { echo "no device folder in the store"; exit 1; }

mkdir -p "$work/known" && printf 'id=0x1A2B\ncard=SD Card\n' > "$work/known/device.conf"
"$program" --pair "$work/known" Ann >/dev/null || { echo "pairing a configured folder failed"; exit 1; }
grep -qx 'card=SD Card' "$work/known/device.conf" || { echo "device.conf was rewritten"; exit 1; }
grep -qiF 'Partners\\1a2b' "$work/registry" || { echo "no partner key 1a2b"; exit 1; }

"$program" --pair "$work/other" 2>/dev/null
[ $? -eq 2 ] || { echo "missing name not refused with 2"; exit 1; }
[ ! -e "$work/other" ] || { echo "a refused pairing made the folder"; exit 1; }
exit 0
