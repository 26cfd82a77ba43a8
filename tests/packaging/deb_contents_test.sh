#!/usr/bin/env bash
# The package's fields and files, and its program run from an unpacked root:
# it names its version and describes a service type.
#   deb_contents_test.sh PACKAGE_DIR VERSION BANNER
set -euo pipefail
deb=$(echo "$1"/quorvel_*.deb)
version=$2 banner=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
field() { dpkg-deb --field "$deb" "$1"; }
has() { grep -E "(^|, )$2( |,|$)" <<<"$1" >/dev/null; }

[ "$(field Version)" = "$version" ] || fail "version $(field Version), not $version"
depends=$(field Depends)
# From the binary (dpkg-shlibdeps): the C and C++ libraries and Qt's widgets.
for library in 'libc6' 'libstdc\+\+6' 'libqt6widgets6(t64)?'; do
  has "$depends" "$library" || fail "Depends lacks $library: $depends"
done
# A fixed-pitch family that fontconfig also offers for "Courier New".
has "$depends" fonts-liberation || fail "Depends lacks fonts-liberation: $depends"
[ "$(field Recommends)" = "libavahi-client3, libavahi-compat-libdnssd1" ] || fail "Recommends: $(field Recommends)"
[ "$(field Suggests)" = "avahi-daemon" ] || fail "Suggests: $(field Suggests)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
dpkg -x "$deb" "$root"
for file in usr/bin/quorvel usr/share/applications/quorvel.desktop usr/share/man/man1/quorvel.1.gz \
  usr/share/icons/hicolor/256x256/apps/quorvel.png usr/share/icons/hicolor/scalable/apps/quorvel.svg \
  usr/share/doc/quorvel/copyright usr/share/doc/quorvel/changelog.gz; do
  [ -f "$root/$file" ] || fail "not in the package: /$file"
done
ls "$root"/usr/share/metainfo/*.metainfo.xml >/dev/null || fail "no AppStream metadata in the package"
# Stripped: the version block is a section of its own, which stripping keeps.
if readelf -S "$root/usr/bin/quorvel" | grep -q '\.debug_info'; then fail "the program is not stripped"; fi

# The program's own files go to a home of the run's own.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
said=$("$root/usr/bin/quorvel" --version)
[ "$said" = "$banner" ] || fail "--version said '$said', not '$banner'"
said=$("$root/usr/bin/quorvel" --describe _ipp._tcp.)
[ "$said" = "IPP (Internet Printing Protocol)" ] || fail "--describe _ipp._tcp. said '$said'"
echo "unpacked package: $banner, _ipp._tcp. described"
