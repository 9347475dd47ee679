#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed tervan on
# a script that needs the installed start-up scripts.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/tervan share/tervan/src/TERVAN.models share/tervan/src/plplot.tcl \
         share/tervan/src/field/PermStore/tdrExtract.tcl; do
  [ -e "$prefix/$f" ] || { echo "missing from the installation: $f"; exit 1; }
done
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
echo "installed tervan runs and finds its tree"
