// libcurl's URL functions, loaded when first used. Linked as a whole, libcurl and the TLS,
// Kerberos and LDAP libraries it brings cost every start of every program about 6 ms, and
// nothing but URL parsing needs it.
#pragma once

#include <curl/curl.h>

namespace core {

struct CurlUrlApi {
    CURLU* (*url)();
    void (*cleanup)(CURLU*);
    CURLUcode (*set)(CURLU*, CURLUPart, const char*, unsigned int);
    CURLUcode (*get)(const CURLU*, CURLUPart, char**, unsigned int);
    void (*free)(void*);
};

// The functions, or nullptr when libcurl cannot be loaded (said once on standard error).
const CurlUrlApi* curl_url_api();

}  // namespace core
