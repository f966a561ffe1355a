// FileTreeServer.
#include "support/FileTreeServer.h"

#include <sys/stat.h>

namespace zavro::test {

FileTreeServer::FileTreeServer() : mAuthorization(std::make_shared<std::optional<std::string>>()) {
  // The handler runs on the server's threads and reads mRoot and mAuthorization through this.
  mServer.setHandler([this](const HttpTestRequest& request) { return answer(request); });
}

void FileTreeServer::requireAuthorization(std::optional<std::string> value) {
  *mAuthorization = std::move(value);
}

std::vector<std::string> FileTreeServer::requested(const std::string& method) const {
  std::vector<std::string> paths;
  for (const auto& request : mServer.requests()) {
    if (request.method == method) {
      paths.push_back(request.path);
    }
  }
  return paths;
}

HttpTestResponse FileTreeServer::answer(const HttpTestRequest& request) const {
  // With a value set, a request with no Authorization header also differs from it (nullopt against
  // a value) and gets 401.
  if (*mAuthorization && request.header("Authorization") != **mAuthorization) {
    return HttpTestResponse(401, "authorization required");
  }
  // Rejects targets holding a "/../" segment and the bare root "/" (or an empty path) before
  // touching the file system.
  if (request.path.find("/../") != std::string::npos || request.path.size() < 2) {
    return HttpTestResponse(404, "not found");
  }
  const std::string path = mRoot.path() + request.path;
  struct stat st {};
  // A missing path, a folder or any other non-regular file answers 404.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return HttpTestResponse(404, "not found");
  }
  if (request.method == "HEAD") {
    // HEAD announces the file's size as Content-Length without reading the file; the server sends
    // no body for HEAD.
    return HttpTestResponse(200).declaredContentLength(static_cast<uint64_t>(st.st_size));
  }
  return HttpTestResponse(200, readFile(path));
}

}  // namespace zavro::test
