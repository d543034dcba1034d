# Shared by the scripts: installing missing Debian packages and printing steps.

step() { printf '\n== %s\n' "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# What every build of the tree needs: the compilers and CMake, GoogleTest's sources, and the header-only
# libraries of the host.
build_packages=(cmake ninja-build g++ googletest binutils libcli11-dev nlohmann-json3-dev)

# Installs the Debian packages that are not installed yet; wine32 needs the i386 architecture first.
ensure_packages() {
  local missing=() added_architecture=0 package
  for package in "$@"; do
    if [ "$package" = wine32 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      as_root dpkg --add-architecture i386
      added_architecture=1
    fi
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -gt 0 ] || [ $added_architecture -eq 1 ]; then
    step "installing ${missing[*]:-the i386 architecture}"
    as_root apt-get update -q
    [ ${#missing[@]} -eq 0 ] ||
      as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}
