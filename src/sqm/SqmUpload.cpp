// Upload of the collected SQM lines to the collection server: https first, then plain http.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "net/HTTPTransaction.h"
#include "runtime/AtomicFile.h"
#include "runtime/LogFile.h"
#include "runtime/SafeFiles.h"
#include "sqm/SqmRecord.h"

namespace zavro {

namespace {

long post(HTTPTransaction& transaction, const std::string& url, const std::string& body) {
  transaction.setupRequestForURL(url, "POST");
  transaction.setRequestBody(body);
  return transaction.performTransaction(true);
}

}  // namespace

void SqmRecord::uploadDataToServer() {
  const std::string server = serverURL();
  const std::string path = sqmPath(0, "SqmData.txt");
  if (!sendDataToServer() || server.empty() || ::access(path.c_str(), F_OK) != 0) {
    return;
  }
  auto lock = acquireSharedLockForFile("SqmData.txt");
  if (!lock) {
    noteFailure("nothing uploaded: " + lock.error().message);
    return;
  }
  auto read = readRegularFile(path);
  if (!read) {
    noteFailure("nothing uploaded: " + read.error().message);  // a link or a pipe there is never read or posted
    return;
  }
  const std::string& body = *read;
  if (body.empty()) {
    return;
  }
  auto transaction = HTTPTransaction::transaction();
  long status = post(*transaction, "https://" + server, body);
  if (status / 100 != 2) {
    status = post(*transaction, "http://" + server, body);
    if (status / 100 != 2) {
      return;  // the file stays for the next upload
    }
  }
  // Accepted. A slow upload can outlive the lock (waiters break it after 5 seconds) and another
  // process may have appended lines meanwhile: remove only what was sent, keep the rest.
  auto now = readRegularFile(path);
  if (!now || *now == body) {
    std::remove(path.c_str());
  } else if (now->compare(0, body.size(), body) == 0) {
    // Should this fail, the lines sent stay and go again with the next upload: nothing is lost.
    (void)writeFileAtomically(path, now->substr(body.size()), 0600);
  }
}

}  // namespace zavro
