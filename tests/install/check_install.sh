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
printf 'puts "procs [llength [info procs pdbGet*]]"\nexit 0\n' > probe.tcl
out=$(env -u PL_LIBRARY TRVNHOME="$prefix/share/tervan" "$prefix/bin/tervan" probe.tcl -noplot)
case "$out" in
  *"procs "[1-9]*) echo "installed tervan runs" ;;
  *) echo "unexpected output:"; echo "$out"; exit 1 ;;
esac
