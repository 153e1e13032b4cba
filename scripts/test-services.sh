#!/usr/bin/env bash
# Source this file: start_test_services starts a private X server, a private D-Bus session bus and
# two private sound servers, the two a Linux desktop may have: PulseAudio, and PipeWire with its
# pulse service (pipewire, wireplumber, pipewire-pulse). Each has a null sink whose sound is
# recorded by the default microphone "VocalynxTestMic", and a clocked microphone
# "VocalynxClockedMic" that hands over audio at the latency its client asks for, as a device does.
# PULSE_SERVER and the variables the tests restart a server with point at PulseAudio; the same for
# PipeWire are exported as VOCALYNX_PIPEWIRE_*, and a test program run with
# VOCALYNX_SOUND_SERVER=pipewire takes those instead (tests/main/TestMain.cpp).
# stop_test_services ends them all.

start_test_services() {
  VOCALYNX_SERVICES_DIR="$(mktemp -d /tmp/vocalynx-services.XXXXXX)"
  export VOCALYNX_SERVICES_DIR
  mkdir -p "$VOCALYNX_SERVICES_DIR/runtime" "$VOCALYNX_SERVICES_DIR/home"
  chmod 700 "$VOCALYNX_SERVICES_DIR/runtime"

  # X server: -displayfd picks a free display number. Without -noreset the server starts over
  # whenever its last client leaves, and a test connecting in that moment (tests run side by side,
  # each in a process of its own) is refused: "could not connect to display".
  Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -ac -noreset \
    >"$VOCALYNX_SERVICES_DIR/xvfb.display" 2>"$VOCALYNX_SERVICES_DIR/xvfb.log" &
  VOCALYNX_XVFB_PID=$!
  for _ in $(seq 1 100); do [ -s "$VOCALYNX_SERVICES_DIR/xvfb.display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$VOCALYNX_SERVICES_DIR/xvfb.display")"

  # Session bus.
  dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
    3>"$VOCALYNX_SERVICES_DIR/dbus.address" 4>"$VOCALYNX_SERVICES_DIR/dbus.pid"
  export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$VOCALYNX_SERVICES_DIR/dbus.address")"
  VOCALYNX_DBUS_PID="$(head -n1 "$VOCALYNX_SERVICES_DIR/dbus.pid")"

  # Sound server with a virtual microphone fed by whatever is played into the null sink.
  export XDG_RUNTIME_DIR="$VOCALYNX_SERVICES_DIR/runtime"
  local sock="$XDG_RUNTIME_DIR/pulse.sock"
  # 48 kHz stereo float, what a desktop microphone typically delivers. Qt lists no monitor source
  # as a microphone, so the sink's monitor is remapped into a source of its own; tests that take the
  # microphone away unload that module and load it again with the same arguments (on either server).
  export VOCALYNX_TEST_AUDIO_FORMAT="format=float32le rate=48000 channels=2"
  export VOCALYNX_TEST_MIC_ARGS="source_name=vocalynx_mic master=vocalynx_sink.monitor $VOCALYNX_TEST_AUDIO_FORMAT source_properties=device.description=VocalynxTestMic"
  local sink_args="sink_name=vocalynx_sink $VOCALYNX_TEST_AUDIO_FORMAT sink_properties=device.description=VocalynxTestSpeaker"
  # The server runs from a script of its own, which tests that take the whole server away run again
  # to bring it back at the same socket; the running server's process id is in the pid file.
  # Its clocked microphone is a null source: it hands over silence as the clock reaches it, in the
  # blocks its client asks for, as a device does, except that a new recording first gets what the
  # source made since it was last recorded from (up to two seconds). Nothing else this server has
  # comes closer: the null sink's monitor gives a client asking for 20 ms its first data only when
  # the sink next mixes (up to two seconds later), and the sine source pushes two seconds at once,
  # ahead of the clock, whatever its client asks.
  export VOCALYNX_PULSE_START="$VOCALYNX_SERVICES_DIR/start-pulse.sh"
  export VOCALYNX_PULSE_PIDFILE="$VOCALYNX_SERVICES_DIR/pulse.pid"
  cat >"$VOCALYNX_PULSE_START" <<SCRIPT
#!/bin/sh
echo \$\$ >"$VOCALYNX_PULSE_PIDFILE"
HOME="$VOCALYNX_SERVICES_DIR/home" exec pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \\
  --load="module-native-protocol-unix socket=$sock auth-anonymous=1" \\
  --load="module-null-sink $sink_args" \\
  --load="module-remap-source $VOCALYNX_TEST_MIC_ARGS" \\
  --load="module-null-source source_name=vocalynx_clocked format=float32le rate=48000 channels=1 channel_map=mono description=VocalynxClockedMic" \\
  >>"$VOCALYNX_SERVICES_DIR/pulse.log" 2>&1
SCRIPT
  chmod +x "$VOCALYNX_PULSE_START"
  "$VOCALYNX_PULSE_START" &
  VOCALYNX_PULSE_PID=$!
  export PULSE_SERVER="unix:$sock"
  for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-source vocalynx_mic >/dev/null 2>&1 || true
  pactl set-default-sink vocalynx_sink >/dev/null 2>&1 || true

  _start_test_pipewire "$sink_args"

  export VOCALYNX_XVFB_PID VOCALYNX_DBUS_PID VOCALYNX_PULSE_PID VOCALYNX_PIPEWIRE_PID
  echo "Test services: DISPLAY=$DISPLAY bus=$DBUS_SESSION_BUS_ADDRESS pulse=$PULSE_SERVER pipewire=$VOCALYNX_PIPEWIRE_PULSE_SERVER"
}

# PipeWire, WirePlumber and pipewire-pulse with a runtime, configuration and state folder of their
# own, so that nothing of the user's or of a real session is read or changed. Their configuration is
# written here in full, leaving out what cannot work in a private session without hardware: device
# monitors (ALSA, Bluetooth, cameras), the portal and D-Bus (nothing here needs them, and the
# PulseAudio server above holds the pulse server's name on the same bus), realtime scheduling
# through RTKit (the audio threads are made realtime only where the process may do that itself, as
# the PulseAudio server's are; elsewhere that is one warning in the log), and the larger quanta of
# virtual machines (the tests then see the same on a CI machine as on a desktop).
_start_test_pipewire() {  # null sink arguments
  local sink_args="$1"
  local dir="$VOCALYNX_SERVICES_DIR"
  local runtime="$dir/pw-runtime" config="$dir/pw-config"
  mkdir -p "$runtime" "$config/pipewire" "$config/wireplumber/main.lua.d" "$dir/pw-state" "$dir/pw-home"
  chmod 700 "$runtime"
  export VOCALYNX_PIPEWIRE_PULSE_SERVER="unix:$runtime/pulse.sock"
  export VOCALYNX_PIPEWIRE_START="$dir/start-pipewire.sh"
  export VOCALYNX_PIPEWIRE_PIDFILE="$dir/pipewire.pid"

  cat >"$config/pipewire/pipewire.conf" <<'CONF'
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    link.max-buffers = 16
    default.clock.rate = 48000
    default.clock.min-quantum = 16
    support.dbus = false
    log.level = 2
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt
        args = { nice.level = -11 rt.prio = 88 rtportal.enabled = false rtkit.enabled = false }
        flags = [ ifexists nofail ]
    }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = Dummy-Driver
            node.group      = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = Freewheel-Driver
            priority.driver = 19000
            node.group      = pipewire.freewheel
            node.freewheel  = true
        }
    }
]
CONF
  # pipewire-pulse listens on a socket of its own name until the start script has made the test
  # devices and set the defaults; the script then renames the socket to the one clients use, so that
  # no client (the tests, the program under test) ever finds the server without them, as none finds
  # the PulseAudio server without the modules it loads before it serves anyone.
  cat >"$config/pipewire/pipewire-pulse.conf" <<CONF
context.properties = {
    support.dbus = false
    log.level = 2
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt
        args = { nice.level = -11 rt.prio = 88 rtportal.enabled = false rtkit.enabled = false }
        flags = [ ifexists nofail ]
    }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse
        args = {
            server.address = [ "unix:$runtime/pulse-starting.sock" ]
        }
    }
]
CONF
  cat >"$config/wireplumber/wireplumber.conf" <<'CONF'
context.properties = {
    log.level = 2
    wireplumber.script-engine = lua-scripting
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt
        args = { nice.level = -11 rt.prio = 88 rtportal.enabled = false rtkit.enabled = false }
        flags = [ ifexists nofail ]
    }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
    { name = policy.lua, type = config/lua }
]
CONF
  # Takes the place of the packaged file of this name: the default devices and the linking policy,
  # without device monitors, the portal's permission store, saved defaults (each start is like the
  # first), restored stream targets and volumes, or suspending idle devices (the PulseAudio server
  # above has none of those either).
  cat >"$config/wireplumber/main.lua.d/90-enable-all.lua" <<'CONF'
load_module("metadata")
default_access.properties["enable-flatpak-portal"] = false
default_access.enable()
device_defaults.properties["use-persistent-storage"] = false
device_defaults.enable()
CONF

  # The three run as one process group led by the start script (a session of its own), which a test
  # kills as a whole to take the sound server away; the leader's pid is in the pid file. When one of
  # the three ends, the script ends the other two and itself, so that its pid is alive exactly while
  # the whole server is.
  local mic_args="$VOCALYNX_TEST_MIC_ARGS"
  cat >"$VOCALYNX_PIPEWIRE_START" <<SCRIPT
#!/bin/bash
[ -z "\${VOCALYNX_PIPEWIRE_LEADER:-}" ] && VOCALYNX_PIPEWIRE_LEADER=1 exec setsid -w "\$0"
echo \$\$ >"$VOCALYNX_PIPEWIRE_PIDFILE"
exec >>"$dir/pipewire-start.log" 2>&1
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PIPEWIRE_CORE PIPEWIRE_CONFIG_NAME PIPEWIRE_CONFIG_PREFIX \\
  WIREPLUMBER_CONFIG_DIR WIREPLUMBER_DATA_DIR
export XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$config" XDG_STATE_HOME="$dir/pw-state" \\
  XDG_DATA_HOME="$dir/pw-home/.local/share" HOME="$dir/pw-home" PIPEWIRE_CONFIG_DIR="$config/pipewire"
export PULSE_SERVER="unix:$runtime/pulse-starting.sock"
fail() { echo "\$(date +%T.%N) start-pipewire: \$*"; kill -KILL -- -\$\$; }
until_ok() {  # tries (10 ms apart), command...
  local tries=\$1; shift
  for _ in \$(seq 1 "\$tries"); do "\$@" >/dev/null 2>&1 && return 0; sleep 0.01; done
  return 1
}
is_default() { [ "\$(pactl "get-default-\$1")" = "\$2" ]; }
echo "\$(date +%T.%N) start-pipewire: starting"
# A server killed a moment ago may not have let go of its lock yet; its socket file stays behind.
flock -w 10 "$runtime/pipewire-0.lock" true || fail "the previous pipewire still holds its lock"
rm -f "$runtime/pipewire-0" "$runtime/pulse.sock"
pipewire >>"$dir/pipewire.log" 2>&1 &
until_ok 1000 test -S "$runtime/pipewire-0" || fail "pipewire made no socket"
wireplumber >>"$dir/wireplumber.log" 2>&1 &
pipewire-pulse >>"$dir/pipewire-pulse.log" 2>&1 &
until_ok 1000 pactl info || fail "pipewire-pulse does not answer"
pactl load-module module-null-sink $sink_args >/dev/null || fail "no test sink"
pactl load-module module-remap-source $mic_args >/dev/null || fail "no test microphone"
# A virtual source node, driven by the graph's clock like every node: it delivers a block each
# quantum, and the quantum follows the lowest latency a client asks for. It is silent.
pactl load-module module-null-sink media.class=Audio/Source/Virtual sink_name=vocalynx_clocked \\
  format=float32le rate=48000 channels=1 channel_map=mono sink_properties=device.description=VocalynxClockedMic \\
  >/dev/null || fail "no clocked microphone"
# WirePlumber makes the configured defaults the server's; it answering so shows it is running.
pactl set-default-sink vocalynx_sink
pactl set-default-source vocalynx_mic
until_ok 1000 is_default sink vocalynx_sink || fail "WirePlumber sets no default sink"
until_ok 1000 is_default source vocalynx_mic || fail "WirePlumber sets no default source"
mv -f "$runtime/pulse-starting.sock" "$runtime/pulse.sock"
echo "\$(date +%T.%N) start-pipewire: serving at $runtime/pulse.sock"
wait -n
fail "one of pipewire, wireplumber and pipewire-pulse ended (status \$?); ending the others"
SCRIPT
  chmod +x "$VOCALYNX_PIPEWIRE_START"
  "$VOCALYNX_PIPEWIRE_START" &
  VOCALYNX_PIPEWIRE_PID=$!
  for _ in $(seq 1 150); do PULSE_SERVER="$VOCALYNX_PIPEWIRE_PULSE_SERVER" pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  if ! PULSE_SERVER="$VOCALYNX_PIPEWIRE_PULSE_SERVER" pactl info >/dev/null 2>&1; then
    echo "The test PipeWire server did not start; the end of its logs:" >&2
    _tail_pipewire_logs >&2
  fi
}

_tail_pipewire_logs() {
  local log
  for log in pipewire-start pipewire wireplumber pipewire-pulse; do
    echo "-- $log.log"
    tail -n 15 "$VOCALYNX_SERVICES_DIR/$log.log" 2>/dev/null || true
  done
}

# Whether a process of the group is alive (not merely waiting to be reaped), from /proc: after the
# command's closing parenthesis come the state, the parent and the process group.
_group_alive() {  # process group id
  local stat line
  local -a fields
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    read -r -a fields <<<"${line##*) }"
    [ "${fields[2]}" = "$1" ] && [ "${fields[0]}" != Z ] && return 0
  done
  return 1
}

stop_test_services() {
  # A server a test started again runs under another process id.
  local pulse="" pipewire=""
  if [ -n "${VOCALYNX_SERVICES_DIR:-}" ]; then
    pulse="$(cat "${VOCALYNX_PULSE_PIDFILE:-$VOCALYNX_SERVICES_DIR/pulse.pid}" 2>/dev/null || true)"
    pipewire="$(cat "${VOCALYNX_PIPEWIRE_PIDFILE:-$VOCALYNX_SERVICES_DIR/pipewire.pid}" 2>/dev/null || true)"
  fi
  # A sound server that ended by itself during the run fails every test after it: say why it ended.
  if [ -n "$pulse" ] && ! kill -0 "$pulse" 2>/dev/null; then
    echo "The test PulseAudio server had ended before the services were stopped; the end of its log:" >&2
    tail -n 30 "$VOCALYNX_SERVICES_DIR/pulse.log" >&2 || true
  fi
  if [ -n "$pipewire" ] && ! _group_alive "$pipewire"; then
    echo "The test PipeWire server had ended before the services were stopped; the end of its logs:" >&2
    _tail_pipewire_logs >&2
  fi
  if [ -n "$pulse" ] && [ "$pulse" != "${VOCALYNX_PULSE_PID:-}" ] && kill "$pulse" 2>/dev/null; then
    for _ in $(seq 1 50); do kill -0 "$pulse" 2>/dev/null || break; sleep 0.1; done
  fi
  # The whole PipeWire group, the first one's or a restarted one's.
  if [ -n "$pipewire" ] && kill -TERM -- "-$pipewire" 2>/dev/null; then
    for _ in $(seq 1 50); do _group_alive "$pipewire" || break; sleep 0.1; done
    kill -KILL -- "-$pipewire" 2>/dev/null || true
  fi
  for pid in "${VOCALYNX_PULSE_PID:-}" "${VOCALYNX_DBUS_PID:-}" "${VOCALYNX_XVFB_PID:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for pid in "${VOCALYNX_PULSE_PID:-}" "${VOCALYNX_PIPEWIRE_PID:-}" "${VOCALYNX_XVFB_PID:-}"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  [ -n "${VOCALYNX_SERVICES_DIR:-}" ] && rm -rf "$VOCALYNX_SERVICES_DIR"
}
