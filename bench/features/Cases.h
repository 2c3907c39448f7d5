#pragma once

namespace kq::bench {

/// The cost of one access by handle, which must not depend on the size of the list or the depth of derivation.
void AccessProperties();
/// Loading a description, against the bare XML parse of the same text.
void LoadDescription();
void ReadCachedFeature();

}  // namespace kq::bench
