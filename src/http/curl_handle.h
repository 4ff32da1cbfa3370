#pragma once
// Owners of what libcurl makes, each freed by the function made for it.

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvandel::http {

template <auto release>
struct CurlRelease {
  void operator()(auto* p) const { (void)release(p); }
};

using EasyHandle = std::unique_ptr<CURL, CurlRelease<curl_easy_cleanup>>;
using MultiHandle = std::unique_ptr<CURLM, CurlRelease<curl_multi_cleanup>>;
using HeaderList = std::unique_ptr<curl_slist, CurlRelease<curl_slist_free_all>>;
using URLHandle = std::unique_ptr<CURLU, CurlRelease<curl_url_cleanup>>;
// A string libcurl allocated for the caller, such as a part of a URL.
using CurlString = std::unique_ptr<char, CurlRelease<curl_free>>;

// Sets options on one easy handle and keeps the first refusal, so that no
// option's result goes unread and no transfer starts with part of its
// options set.
class EasyOptions {
 public:
  explicit EasyOptions(CURL* easy) : easy_(easy) {}

  template <class T>
  void set(CURLoption option, T value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(easy_, option, value);
  }

  CURLcode result() const { return result_; }

 private:
  CURL* easy_;
  CURLcode result_ = CURLE_OK;
};

// The lines as libcurl takes a list of header lines; null when memory ran out.
inline HeaderList headerList(const std::vector<std::string>& lines) {
  HeaderList list;
  for (const std::string& line : lines) {
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (!longer) return nullptr;
    if (!list) list.reset(longer);
  }
  return list;
}

}  // namespace quorvandel::http
