// An owned libcurl URL handle: parses a URL once and hands out its parts.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace zavro {

class URLHandle {
 public:
  URLHandle() : mHandle(curl_url()) {}
  ~URLHandle() { curl_url_cleanup(mHandle); }
  URLHandle(const URLHandle&) = delete;
  URLHandle& operator=(const URLHandle&) = delete;

  // False when the text is not a URL libcurl can parse (or the handle could not be made).
  bool set(const std::string& url) {
    return mHandle != nullptr && curl_url_set(mHandle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  }
  // A part of the URL set last; nullopt when the URL has none.
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* value = nullptr;
    if (mHandle == nullptr || curl_url_get(mHandle, part, &value, flags) != CURLUE_OK) {
      return std::nullopt;
    }
    std::string text(value);
    curl_free(value);
    return text;
  }
  bool hasHost() const {
    auto host = get(CURLUPART_HOST);
    return host && !host->empty();
  }

 private:
  CURLU* mHandle;
};

}  // namespace zavro
