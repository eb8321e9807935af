#pragma once

#include "platform/Exception.h"

#include <string>
#include <vector>

namespace cu {

// The process's switches, one entry per argument after the program path, in
// the order given. A switch is bare ("/UPDATEMODE") or a named value
// ("/UPDATESHAREPATH:/srv/share": the name ends at the first ":").
extern std::vector<std::string> ParamList;

void InitParamList(int argc, const char* const* argv);

// Raised by ParamRemove for a switch that is not present bare.
class EStringListError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EStringListError"; }
};

// True when an entry's name, or a whole entry, equals `name` (ignoring case).
bool ParamExists(const std::string& name);

// The value of the first entry named `name`; empty when the switch was given
// bare; `def` when it is absent.
std::string ParamValue(const std::string& name, const std::string& def);

// Deletes the first entry that as a whole equals `name` (ignoring case).
void ParamRemove(const std::string& name);

// All entries joined by one blank; an entry with a blank, a double quote or a
// control character is quoted so it arrives again as one argument.
std::string ParamLine();

} // namespace cu
