#pragma once
// The contract between the program and a windowed front end built as a
// module of its own (the Qt one on Linux), loaded only when windows can be
// shown, so that a run without them never maps the toolkit.

#include <memory>
#include <string>

namespace cu {

// The module exports a C function of this name and type: it installs every
// window and dialog and the main-thread loop and sets `keep` to what keeps
// them alive; on failure it returns false and says why in `error`.
inline constexpr const char* WindowedUiEntryName = "CuInstallWindowedUi";
using TWindowedUiEntry = bool (*)(int* argc, char** argv, std::shared_ptr<void>* keep,
                                  std::string* error);

} // namespace cu
