# The whole `schro` command (assembly, the dense eigensolve, the fields) on
# uniform 1D wells of N = 1000, 2000 and 4000 nodes, all eigenpairs and the
# four lowest; compare with BM_DsyevBare and BM_DsyevxBare of
# build/bench/quantum_bench on the same N.
#   TRVNHOME=build/share/tervan build/bin/tervan bench/schro_bench.tcl -noplot
# SCHRO_SIZES (a list) replaces the three sizes.
options nm
set sizes [expr {[info exists ::env(SCHRO_SIZES)] ? $::env(SCHRO_SIZES) : {1000 2000 4000}}]
foreach n $sizes {
    line x loc=0 spacing=[expr {10.0 / ($n - 1)}] tag=a
    line x loc=10 spacing=[expr {10.0 / ($n - 1)}] tag=b
    region silicon xlo=a xhi=b
    init
    set all [lindex [time {schro potential=0 meff=0.067} 1] 0]
    set four [lindex [time {schro potential=0 meff=0.067 nev=4} 3] 0]
    puts [format "SCHRO N=%d all %.1f ms nev=4 %.1f ms" $n [expr {$all / 1000.0}] [expr {$four / 1000.0}]]
}
exit
