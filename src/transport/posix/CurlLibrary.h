#pragma once

#include <curl/curl.h>

namespace cu {

// The entry points of libcurl this back end uses, each once as (field,
// function). The library is loaded when this back end is first made, not
// with the program: a run over the default back end then never maps and
// relocates it and the two dozen libraries it pulls in (some 3 MiB of the
// updater's memory).
#define CU_CURL_ENTRY_POINTS(X)                                                                    \
    X(GlobalInit, curl_global_init)                                                                \
    X(EasyInit, curl_easy_init)                                                                    \
    X(EasyCleanup, curl_easy_cleanup)                                                              \
    X(EasyPerform, curl_easy_perform)                                                              \
    X(EasySetopt, curl_easy_setopt)                                                                \
    X(EasyGetinfo, curl_easy_getinfo)                                                              \
    X(EasyStrerror, curl_easy_strerror)                                                            \
    X(ShareInit, curl_share_init)                                                                  \
    X(ShareCleanup, curl_share_cleanup)                                                            \
    X(ShareSetopt, curl_share_setopt)                                                              \
    X(SlistAppend, curl_slist_append)                                                              \
    X(SlistFreeAll, curl_slist_free_all)

struct TCurlApi {
#define CU_CURL_FIELD(field, function) decltype(&::function) field;
    CU_CURL_ENTRY_POINTS(CU_CURL_FIELD)
#undef CU_CURL_FIELD
};

// Loads and starts the library once per process; raises EfxHttpError
// naming the library when it cannot be loaded (and tries again next time).
const TCurlApi& Curl();

} // namespace cu
