#pragma once

namespace cu {

// Closes every window of the application when the user's session ends.
void InstallQtAllWindows();

} // namespace cu
