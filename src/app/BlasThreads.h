// The thread count of the BLAS library. OpenBLAS starts its worker threads
// while the libraries load, before main: as many as OPENBLAS_NUM_THREADS
// says, by default one per CPU the process may use. When the user has set
// that variable to a count of one or more it decides; otherwise (unset,
// empty, zero, negative or not a number, all of which the library reads as
// unset) tervan uses one thread. One serves
// this program's solves (sparse factorizations whose dense blocks are
// small, where more threads cost CPU time for no gain, and wall time too on
// a loaded machine). Under an address-space or data-size limit a worker
// that cannot get its buffer loops forever and the process never ends, so
// there the executable starts itself again at once, before any library has
// started, with OPENBLAS_NUM_THREADS=1 in its environment (which the
// programs it runs inherit); that is done by its preinit array.
#ifndef TERVAN_APP_BLASTHREADS_H
#define TERVAN_APP_BLASTHREADS_H

// Limits the BLAS calls to one thread unless OPENBLAS_NUM_THREADS holds a
// count of one or more.
// Call at the start of main. A BLAS other than OpenBLAS is left alone.
void ChooseBlasThreads();

#endif
