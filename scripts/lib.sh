# Shared by scripts/run and scripts/test: the Debian packages the project builds with, and the build steps.

QUORVALE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The LLVM major version of the distribution's clang: the installed one's, else the one its clang package
# would bring. LLVM's runtime packages (libFuzzer, sanitizers) carry that number in their names.
llvm_version() {
  local v
  v="$(dpkg-query -W -f='${Depends}' clang 2>/dev/null | sed -n 's/^clang-\([0-9][0-9]*\).*/\1/p')"
  [ -n "$v" ] || v="$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -1)"
  echo "${v:-14}"
}
QUORVALE_LLVM_VERSION="$(llvm_version)"
QUORVALE_PACKAGES=(
  cmake ninja-build g++ clang "libclang-rt-${QUORVALE_LLVM_VERSION}-dev"
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libxkbcommon-dev
  gdal-bin fonts-dejavu-core
  pkg-config libtomlplusplus-dev libcli11-dev libtbb-dev libnetcdf-dev netcdf-bin
  python3-numpy python3-pytest python3-matplotlib python3-setuptools python3-venv gfortran abigail-tools
  python3-distributed python3-xarray python3-netcdf4 python3-pandas
  clang-format clang-tidy pyflakes3
)

# apt-get that waits for the package lock (another install or the machine's automatic updates) instead of
# failing at once: QUORVALE_APT_LOCK_TIMEOUT seconds (default 600).
quorvale_apt_get() {
  apt-get -o "DPkg::Lock::Timeout=${QUORVALE_APT_LOCK_TIMEOUT:-600}" "$@"
}

# Install whatever is missing: with apt-get when running as root, otherwise print the one command to run.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    quorvale_apt_get update -qq
    DEBIAN_FRONTEND=noninteractive quorvale_apt_get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing Debian packages. Run:" >&2
    echo "  sudo apt-get -o DPkg::Lock::Timeout=600 install -y ${missing[*]}" >&2
    exit 1
  fi
}

jobs() { nproc 2>/dev/null || echo 2; }

# configure_and_build <build dir> [cmake options...]
configure_and_build() {
  local dir="$1"; shift
  cmake -S "$QUORVALE_ROOT" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$(jobs)"
}
