# Shared by the scripts of this folder (sourced, not run): their messages and
# the Debian packages they need.

say() { echo "windows-deps: $*"; }
die() {
  echo "windows-deps: $*" >&2
  exit 1
}

# Installs those of the named packages that are missing (as root only).
install_missing() {
  local package missing=()
  for package in "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ "$(id -u)" = 0 ] || die "missing packages (install them as root): ${missing[*]}"
  say "installing ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
