/*
 * Picks the text by runtime type, testing ENError before the general Exception so its Msg wins.
 */
#include "nserver/UserErrorText.h"

#include "nserver/ServerException.h"

namespace cu {

std::string ErrorText(const std::exception& e) {
    if (auto* ne = dynamic_cast<const ENError*>(&e))
        return ne->Msg();
    if (auto* ce = dynamic_cast<const Exception*>(&e))
        return ce->Message;
    return e.what();
}

} // namespace cu
