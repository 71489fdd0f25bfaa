#pragma once

namespace efin::core {

// Tunes the C library's allocator for documents of many thousand items: with glibc's fast bins
// off, freeing a large document merges its chunks as they are freed instead of in long passes
// over all of them when the next document is built (measured: a 10,000-account document built
// and loaded again about a quarter faster, small documents unchanged). Call once at start; does
// nothing on other C libraries.
void TuneAllocatorForLargeDocuments();

}  // namespace efin::core
