#pragma once

namespace cu {

// Lets the heap keep freed blocks of answer size (a few hundred KiB) for
// the next request instead of handing them back to the system and faulting
// fresh pages in for every part; the peak use does not change. Called once
// at the start of a program, before its threads.
void KeepFreedBuffersForReuse();

} // namespace cu
