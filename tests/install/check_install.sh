#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed tervan on
# a script that needs the installed start-up scripts.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/tervan share/tervan/src/TERVAN.models share/tervan/src/plplot.tcl \
         share/tervan/src/field/PermStore/tdrExtract.tcl \
         share/tervan/doc/reference.html share/tervan/doc/reference.txt \
         share/tervan/examples/demo.tcl share/tervan/examples/boron-profile.dat \
         share/tervan/examples/implant-anneal.tcl share/tervan/examples/masked-implant.tcl \
         share/tervan/examples/diode.tcl share/tervan/examples/mesh-export.tcl; do
  [ -e "$prefix/$f" ] || { echo "missing from the installation: $f"; exit 1; }
done
# The help viewer stays a program once installed.
[ -x "$prefix/share/tervan/bin/tervan-viewer" ] || { echo "the installed help viewer is not executable"; exit 1; }
cd "$prefix"
# With neither variable set the installed tervan finds the tree beside its
# own executable; a PL_LIBRARY already set stays as it was.
printf 'puts "procs [llength [info procs pdbGet*]] home=$env(TRVNHOME) pl=$env(PL_LIBRARY)"\nexit 0\n' > probe.tcl
check() {
  local want=$1; shift
  local out
  out=$(env -u TRVNHOME "$@" "$prefix/bin/tervan" probe.tcl -noplot 2>&1) || true
  case "$out" in
    *"procs "[1-9]*" home=$prefix/share/tervan pl=$want"*) ;;
    *) echo "unexpected output (want PL_LIBRARY $want):"; echo "$out"; exit 1 ;;
  esac
}
check "$prefix/share/tervan/src/" -u PL_LIBRARY
check "/kept/" PL_LIBRARY=/kept/
# `help` without a display: the installed viewer names the installed
# reference.
printf 'help\nafter 2000\nexit 0\n' > help.tcl
out=$(env -u TRVNHOME -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/tervan" help.tcl -noplot 2>&1) || true
case "$out" in
  *"tervan reference: $prefix/share/tervan/doc/reference.html"*) ;;
  *) echo "help does not name the installed reference:"; echo "$out"; exit 1 ;;
esac
echo "installed tervan runs and finds its tree"
