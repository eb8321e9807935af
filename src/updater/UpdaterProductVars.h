#pragma once

namespace cu {

// Gives the product variables this program's values; called first thing.
void InitUpdaterVars();

} // namespace cu
