# Shared by scripts/run and scripts/test: packages, build trees, headless environment.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the build, the tests and the end-to-end audio session need, from Debian 12.
packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libxcb1-dev libgl-dev libjpeg-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-liberation
  pipewire pipewire-bin pipewire-alsa wireplumber dbus-daemon
  xvfb xdotool x11-utils openbox
)

install_missing_packages() {
  local missing=()
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# configure_and_build <build dir> [cmake options...]
# Release by default: the tests and benchmarks run fastest there; a later
# -DCMAKE_BUILD_TYPE among the options chooses another type.
configure_and_build() {
  local dir=$1
  shift
  local launcher=()
  # Tests find their fixtures through __FILE__, so paths stay absolute (no CCACHE_BASEDIR).
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$repo_root" -B "$repo_root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "${launcher[@]}" "$@"
  cmake --build "$repo_root/$dir" --parallel "${TARVOLIN_JOBS:-$(nproc)}"
}

# Qt wants a runtime folder that is the user's own and private, and warns without one (a server,
# root over ssh, su, cron): a start that has none, or one that is not the user's own, private and
# writable, is given a per-user folder of the meter's own. The single-instance lock does not
# depend on it.
runtime_environment() {
  local folder=${XDG_RUNTIME_DIR:-}
  if [ -n "$folder" ] && [ -d "$folder" ] && [ -O "$folder" ] && [ -w "$folder" ] &&
    [ "$(stat -c %a "$folder")" = 700 ]; then
    return 0
  fi
  folder=/tmp/tarvolin-$(id -u)
  mkdir -m 0700 "$folder" 2>/dev/null || true
  # A folder there that is not this user's own private one may have been planted: not used.
  if [ -d "$folder" ] && [ ! -L "$folder" ] && [ -O "$folder" ] &&
    [ "$(stat -c %a "$folder")" = 700 ]; then
    export XDG_RUNTIME_DIR=$folder
  else
    unset XDG_RUNTIME_DIR
  fi
}

# Windows without a display (Qt's offscreen platform), for the tests.
headless_environment() {
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
  runtime_environment
}
