# Sourced by the bench scripts that listen through a sound server.
# start_sound_server WORK [pulseaudio options...]: starts a PulseAudio server
# of our own whose only sink is a null sink "vellor_bench" (44.1 kHz,
# stereo), with its socket and state in WORK/pulse, and points PortAudio and
# pactl at it (PULSE_* exported). Its process id goes to SOUND_SERVER_PID and
# is added to the caller's `pids` array. Exits the script when it does not
# answer within 5 s.
start_sound_server() {
  local work="$1"
  shift
  export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse" PULSE_SERVER="unix:$work/pulse/native"
  mkdir -p "$work/pulse"
  HOME="$work" pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n "$@" \
    --load="module-native-protocol-unix socket=$work/pulse/native" \
    --load="module-null-sink sink_name=vellor_bench rate=44100 channels=2" \
    --log-target=file:"$work/pulse.log" &
  SOUND_SERVER_PID=$!
  pids+=("$SOUND_SERVER_PID")
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "the sound server did not start" >&2
  cat "$work/pulse.log" >&2
  exit 1
}
