// Preloaded into the client by the end-to-end tests: the set-up function
// that FAIL_INIT names fails as it does when memory runs out, and every
// other runs as it would. curl_version_info, when named, tells of a libcurl
// built on another TLS library.

#include <curl/curl.h>
#include <dlfcn.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

bool failing(const char* name) {
  const char* which = std::getenv("FAIL_INIT");
  return which && std::strcmp(which, name) == 0;
}

template <class Function>
Function* real(Function*, const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  if (failing("curl_global_init")) return CURLE_OUT_OF_MEMORY;
  return real(&curl_global_init, "curl_global_init")(flags);
}

CURL* curl_easy_init() {
  if (failing("curl_easy_init")) return nullptr;
  return real(&curl_easy_init, "curl_easy_init")();
}

CURLM* curl_multi_init() {
  if (failing("curl_multi_init")) return nullptr;
  return real(&curl_multi_init, "curl_multi_init")();
}

curl_version_info_data* curl_version_info(CURLversion stamp) {
  curl_version_info_data* info = real(&curl_version_info, "curl_version_info")(stamp);
  if (!failing("curl_version_info")) return info;
  static curl_version_info_data other = *info;
  other.ssl_version = "GnuTLS/3.7.9";
  return &other;
}

int inflateInit2_(z_streamp stream, int windowBits, const char* version, int size) {
  if (failing("inflateInit2")) return Z_MEM_ERROR;
  return real(&inflateInit2_, "inflateInit2_")(stream, windowBits, version, size);
}

}  // extern "C"
