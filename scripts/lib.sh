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
  if [ ${#missing[@]} -gt 0 ] && [ -n "${CUSTOMCHECK_SEALED:-}" ]; then
    echo "missing inside the sealed run: ${missing[*]} (scripts/test installs what the run needs before it seals it)" >&2
    exit 69
  fi
  if [ ${#missing[@]} -gt 0 ] || [ $added_architecture -eq 1 ]; then
    step "installing ${missing[*]:-the i386 architecture}"
    as_root apt-get update -q
    [ ${#missing[@]} -eq 0 ] ||
      as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# Runs a command sealed, as the test run does: the whole file system read-only but the clone's build folder,
# with a private /tmp, a private HOME (/tmp/home) and a minimal environment, in a process namespace of its own
# so that nothing it starts (a wineserver, Xvfb) outlives it. A command that writes anywhere else fails, and
# one that leans on the caller's environment or on files an earlier run left finds neither.
sealed() {
  mkdir -p "$PWD/build"
  local environment=(--clearenv --setenv PATH "$PATH" --setenv HOME /tmp/home --setenv TMPDIR /tmp
    --setenv LANG C.UTF-8 --setenv USER "$(id -un)" --setenv LOGNAME "$(id -un)" --setenv CUSTOMCHECK_SEALED 1)
  [ -z "${TERM:-}" ] || environment+=(--setenv TERM "$TERM")
  [ -z "${CUSTOMCHECK_FUZZ_SECONDS:-}" ] || environment+=(--setenv CUSTOMCHECK_FUZZ_SECONDS "$CUSTOMCHECK_FUZZ_SECONDS")
  if ! bwrap --ro-bind / / --dev /dev true 2>/dev/null; then
    echo "cannot make the sandbox: bwrap fails here ($(bwrap --ro-bind / / --dev /dev true 2>&1 | head -n 1));" \
      "it needs unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1) or root" >&2
    exit 69
  fi
  # The clone is bound after the private /tmp, so that a clone below /tmp stays in sight.
  bwrap --ro-bind / / --perms 1777 --tmpfs /tmp --perms 0700 --dir /tmp/home --dev /dev --proc /proc \
    --ro-bind "$PWD" "$PWD" --bind "$PWD/build" "$PWD/build" --unshare-pid --die-with-parent --chdir "$PWD" "${environment[@]}" -- /bin/sh -c 'umask 022 && exec "$@"' sealed "$@"
}

# Runs a command as the unprivileged user nobody, with a private HOME and TMPDIR of its own; says so and does
# nothing when a folder on the way to the command is closed to other users (a clone in a private folder).
as_nobody() {
  local home
  home=$(mktemp -d "${TMPDIR:-/tmp}/nobody.XXXXXX")
  chown 65534:65534 "$home"
  if ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$1"; then
    echo "skipped: the user nobody cannot run $1 (a folder on its way is closed to other users)"
    rm -rf "$home"
    return 0
  fi
  local status=0
  setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH="$PATH" HOME="$home" TMPDIR="$home" LANG=C.UTF-8 \
    "$@" || status=$?
  rm -rf "$home"
  return $status
}

# The stamp that stray_files compares with: a file in the build folder, made now.
stray_stamp() {
  local stamp=$PWD/build/stray-stamp
  touch "$stamp"
  echo "$stamp"
}

# Fails, listing them, when files or folders appeared or changed outside the clone and /tmp since the stamp:
# what a test run leaves there is what a fresh machine will not have. It looks through the system's own
# folders (/etc, /usr, /var, /root ...) and for new folders at the top of the file system; the package
# manager's own logs, caches and databases are its business; a folder that only had entries added and removed
# (dpkg's install and purge of the packages) is not listed, a folder made since the stamp is.
stray_files() {
  local stamp=$1 since path listed=() ignored=()
  since=$(stat -c %Y "$stamp")
  # CUSTOMCHECK_STRAY_IGNORE: colon-separated folders where other work on a shared machine writes meanwhile
  # (other clones, their builds); CI sets none.
  local IFS_saved=$IFS
  IFS=: read -r -a ignored <<<"${CUSTOMCHECK_STRAY_IGNORE:-}"
  IFS=$IFS_saved
  while IFS= read -r path; do
    local skip=0 folder
    for folder in "${ignored[@]}"; do
      [ -n "$folder" ] && case $path in "$folder" | "$folder"/*) skip=1 ;; esac
    done
    [ $skip -eq 0 ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
      local born
      born=$(stat -c %W "$path")
      [ "$born" != 0 ] && [ "$born" -ge "$since" ] || continue
    fi
    listed+=("$path")
  done < <(
    # The system's own folders, whole; of any other folder at the top (the machine's own, such as the one that
    # holds the clone) only whether it is new, as a /spool made by a run would be.
    local system=() top
    for top in /etc /usr /var /opt /srv /home /root /boot /media /mnt /bin /sbin /lib /lib32 /lib64 /libx32; do
      [ -d "$top" ] && [ ! -L "$top" ] && system+=("$top")
    done
    find "${system[@]}" -xdev \( -path "$PWD" -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache/apt \
      -o -path /var/cache/debconf -o -path /var/log/apt -o -path /var/log/dpkg.log -o -path /var/log/alternatives.log \
      -o -path /var/cache/man -o -path /var/cache/ldconfig -o -path /etc/ld.so.cache \) -prune -o -newer "$stamp" \
      -print 2>/dev/null
    find / -xdev -mindepth 1 -maxdepth 1 -newer "$stamp" -print 2>/dev/null |
      grep -v -x -E '/(tmp|proc|sys|dev|run|etc|usr|var|opt|srv|home|root|boot|media|mnt|bin|sbin|lib|lib32|lib64|libx32)' |
      while IFS= read -r top; do
        [ "$(stat -c %W "$top")" -ge "$since" ] && [ "$top" != "$PWD" ] && echo "$top"
      done
  )
  if [ ${#listed[@]} -gt 0 ]; then
    echo "the test run left these outside the clone and /tmp (a fresh machine will not have them):" >&2
    printf '  %s\n' "${listed[@]}" >&2
    exit 1
  fi
  step "nothing left outside the clone and /tmp"
}
