// A loopback update server for tests: the files of a folder over HTTP, GET and HEAD, with the request records.
#pragma once

#include <optional>
#include <string>

#include "support/HttpTestServer.h"
#include "support/TempDir.h"

namespace zavro::test {

// Serves root()/<path> for GET (the bytes) and HEAD (their size); 404 for what is missing. With an
// authorization value set, a request without exactly that "Authorization" header gets 401. Routes set on
// server() answer before the files (redirects, slow answers, errors).
class FileTreeServer {
 public:
  FileTreeServer();

  const TempDir& root() const { return mRoot; }
  // Writes a file served at "/<path>".
  std::string put(const std::string& path, const std::string& bytes) const { return mRoot.write(path, bytes); }
  void requireAuthorization(std::optional<std::string> value);

  HttpTestServer& server() { return mServer; }
  // "http://127.0.0.1:<port>" + path
  std::string url(const std::string& path = "/") const { return mServer.url(path); }
  // The paths requested with `method`, in order.
  std::vector<std::string> requested(const std::string& method) const;

 private:
  HttpTestResponse answer(const HttpTestRequest& request) const;

  TempDir mRoot;
  std::shared_ptr<std::optional<std::string>> mAuthorization;
  // Last, so that it goes first: its threads answer from the members above until they are joined.
  HttpTestServer mServer;
};

}  // namespace zavro::test
