#!/usr/bin/env bash
# Installs what is missing, builds Veska, starts a simulated TX-7RX Arvo on a
# pseudo-terminal, registers it in a demo program directory with logging on
# and opens the application on it. Without a display it watches the unit
# through veska-cli instead.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

./scripts/install-deps.sh
echo "run-demo: configuring and building (the first build takes some minutes)"
[ -f build/build.ninja ] || cmake --preset default >/dev/null
# Ninja's own progress line, one step at a time: [done/total] what.
cmake --build --preset default --target veska veska_assets torva-sim ptyparity veska-cli cloud_demo

bin=$root/build/bin
shim=$root/build/lib/libptyparity.so
demo=$root/build/demo
serial=1234
port=$demo/torva-A

rm -rf "$demo"
mkdir -p "$demo/Settings" "$demo/Data" "$demo/parity"
cp -r "$bin/Style" "$bin/Images" "$demo/"
cp "$bin/Settings/default.txt" "$demo/Settings/"

# Put the simulated unit where the sun is high right now, so the demo shows
# daylight values at any hour: the longitude of local noon and a latitude
# near the sun's declination of the day.
read -r lat lon < <(awk -v h="$(date -u +%H)" -v m="$(date -u +%M)" -v d="$(date -u +%j)" 'BEGIN {
  pi = atan2(0, -1)
  lon = (12 - (h + m / 60)) * 15
  if (lon > 180) lon -= 360
  if (lon < -180) lon += 360
  lat = -23.44 * cos(2 * pi * (d + 10) / 365)
  printf "%.2f %.2f\n", lat, lon }')

# Its control channel switches the data faults the quality checks catch (see the README).
PTYPARITY_DIR=$demo/parity "$bin/torva-sim" --link "$port" --model A --serial "$serial" \
  --latitude "$lat" --longitude "$lon" --control "$demo/control" >"$demo/sim.out" 2>&1 &
sim=$!
# A local update folder offering a newer version (its [Cloud] lines go into veska.conf).
"$bin/cloud_demo" >"$demo/cloud.conf" 2>"$demo/cloud.err" &
cloud=$!
trap 'kill "$sim" "$cloud" 2>/dev/null; wait "$sim" "$cloud" 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done
for _ in $(seq 50); do grep -q contentUrl "$demo/cloud.conf" 2>/dev/null && break; sleep 0.1; done

# The simulated unit, registered as if it had been added through autodetect.
cat >"$demo/Settings/settings.txt" <<TXT
instrumentList = TX-7RXArvo
serialNoList = $serial
timeDisplay = UTC
graphFileDate = $(date +%m/%d/%Y)
TXT
cat >"$demo/Settings/TX-7RXArvo_$serial.txt" <<TXT
menuIconPath = $demo/Images/sharp-settings-24px.png
menuIconLitePath = $demo/Images/sharp-settings-24px.png
model = TX-7RX Arvo
serialNo = $serial
firmwareVersion = 105
comport = $port
baudrate = 19200
parity = Even
stopbits = 1
node = 1
dataFilepath = $demo/Data/TX-7RXArvo_$serial/
dataFormat = comma delimited
loggingEnabled = True
loggingVariables = GHI,DNI,DHI,pyr1_temp,pyr1_RH,pyr1_tiltX,pyr1_tiltY
TXT
mkdir -p "$demo/Data/TX-7RXArvo_$serial"

# The installation settings beside the executable point at the demo folder.
cat >"$bin/veska.conf" <<TXT
[General]
programDirectory=$demo
extraSerialPorts=$port
TXT
cat "$demo/cloud.conf" >>"$bin/veska.conf"

echo "Simulated TX-7RX Arvo on $port (node 1, 19200, even, 1) at latitude $lat, longitude $lon"
export PTYPARITY_DIR=$demo/parity LD_PRELOAD=$shim
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Press CONNECT: the dashboard shows the unit's values every second and the graph fills;"
  echo "data files are written to $demo/Data/TX-7RXArvo_$serial/"
  "$bin/veska"
else
  echo "No display, so no window: veska-cli polls the simulated unit once a second and prints"
  echo "its values (Ctrl+C stops it). For the window, run this under xvfb-run or on a desktop."
  "$bin/veska-cli" poll --port "$port" --model A --watch 1
fi
