# Sourced by bench/compare_common.sh and bench/count_ort.sh: what a comparison with other engines needs beyond the
# build's packages (Debian, as root).

# install_missing SCRIPT PACKAGE...: installs the Debian packages that are not installed yet, and nodejs and npm when
# node or npm is missing; without root, names them and ends the script.
install_missing() {
  local script=$1 p
  shift
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$script: missing packages: ${missing[*]}; run this script as root to install them" >&2
    exit 1
  fi
  if printf '%s\n' "${missing[@]}" | grep -q ':arm64$'; then
    dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  fi
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# install_onnxruntime_node DIR SPEC: the npm package SPEC (onnxruntime-node[@version]) under DIR/node_modules,
# without its install script (the shared libraries of every target are in the package), unless one is there.
install_onnxruntime_node() {
  local dir=$1 spec=$2
  [ -d "$dir/node_modules/onnxruntime-node" ] && return 0
  mkdir -p "$dir"
  [ -f "$dir/package.json" ] || echo '{"private": true}' >"$dir/package.json"
  (cd "$dir" && ONNXRUNTIME_NODE_INSTALL=skip npm install --no-audit --no-fund "$spec" >/dev/null)
}
