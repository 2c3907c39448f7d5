#pragma once

namespace kq::bench {

/// The cost of one access by handle, which must not depend on the size of the list or the depth of derivation.
void AccessProperties();
/// Loading a description, against the bare XML parse of the same text.
void LoadDescription();
void ReadCachedFeature();
/// The driver's fair lock against the standard one, alone and wanted by many threads.
void TakeLockAlone();
void ContendForLock();

}  // namespace kq::bench
