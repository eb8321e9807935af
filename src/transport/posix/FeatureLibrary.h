#pragma once

#include <string>

namespace cu {

// A system library that only one feature needs (a back end, a proxy
// sign-on), loaded by its versioned name when the feature is first used
// rather than with the program, whose every run would otherwise map and
// relocate it and what it pulls in. Closed again unless kept, so that a
// missing entry point leaves nothing behind.
class TFeatureLibrary {
public:
    // Raises EfxHttpError "<feature>: <the loader's message>" when the
    // library cannot be loaded.
    TFeatureLibrary(const char* soname, std::string feature);
    ~TFeatureLibrary();
    TFeatureLibrary(const TFeatureLibrary&) = delete;
    TFeatureLibrary& operator=(const TFeatureLibrary&) = delete;

    // Raises EfxHttpError naming the feature, the library and the entry
    // point when the library lacks it.
    template <class F> void Bind(F& entry, const char* name) {
        entry = reinterpret_cast<F>(Symbol(name));
    }
    // Loaded for the life of the process from now on, as a linked library is.
    void Keep() { FKept = true; }

private:
    void* Symbol(const char* name) const;

    std::string FSoname;
    std::string FFeature;
    void* FModule = nullptr;
    bool FKept = false;
};

} // namespace cu
