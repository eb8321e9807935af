#pragma once

// How a plug-in library exports its entry points: with C linkage, and only
// these symbols, so that the library's own code never stands in for the
// program's. A Windows DLL that marks any symbol for export exports nothing
// else; a shared object is built with hidden visibility.
#if defined(_WIN32)
#define CU_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define CU_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
