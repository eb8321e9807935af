/*
 * Reloads the users of a running server and turns every outcome, an exception included, into a
 * line on the log.
 */
#include "server/ServerReload.h"

#include "platform/Exception.h"

namespace cu {

void ReloadServerUsers(TServerContext& ctx, std::ostream& log) {
    const auto& file = ctx.Options.UsersFile;
    // Without a configured file the users already held in `ctx.Users` are left alone.
    if (file.empty()) {
        log << "update-server: no users file to read again" << std::endl;
        return;
    }
    try {
        const size_t count = ctx.Users.Reload(file, ctx.Options.AllowNobody);
        log << "update-server: " << count << " users read again from " << file.string()
            << std::endl;
    } catch (const std::exception& e) {
        log << "update-server: the previous users stay: " << e.what() << std::endl;
    }
}

} // namespace cu
