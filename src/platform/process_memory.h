// How the process's allocator keeps memory a workbook has freed.
#pragma once

namespace qm::platform {

// Reading and saving a workbook takes buffers of a few megabytes (the file, the inflated
// output's pieces, the kept tail of a worksheet) and frees them when the workbook is done.
// glibc maps blocks that large afresh from the kernel and returns them on free, so every
// workbook of a run pays again for faulting in and clearing each page: about a fifth of a
// run's time on workbooks of a few megabytes. Serving such blocks from the heap, and keeping up to
// a few tens of megabytes of freed heap, lets the next workbook reuse the pages. The process
// then stays at the size of its largest workbook's needs rather than shrinking between
// workbooks. Call at the start of main, before any thread starts.
void keepFreedMemoryForReuse();

// Gives the memory kept that way back to the system: for a program that stays open between
// runs, once a run is over.
void releaseFreedMemory();

}  // namespace qm::platform
