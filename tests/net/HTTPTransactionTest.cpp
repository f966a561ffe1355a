// HTTPTransaction against scripted loopback servers: requests, results, watchdog, aborts, hook, body limit.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

#include "net/HTTPTransaction.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"

namespace zavro::test {
namespace {

// Drives HTTPTransaction against an HttpTestServer member whose routes script each response,
// covering request shape, response parsing, timeouts, aborts, the continueStreaming hook and the
// body limit. The tests pin what performTransaction returns: the HTTP status for any received
// response, including 3xx, 4xx and 5xx; -1 for a failure, a refusal, or a partial body when
// partial results are not allowed; and -2 after abortTransaction. setupRequestForURL clears the
// old headers, body and a pending abort, so several tests reuse one transaction for several
// requests.
class HTTPTransactionTest : public NetTest {
 protected:
  HttpTestServer mServer;
};

// The rows cover methods without a body, a form body, a binary body holding a NUL and CRLF, and a
// GET with a body. Each body must arrive byte for byte, with HTTP/1.0 as the request version.
TEST_F(HTTPTransactionTest, SendsHTTP10WithTheCallersMethodHeadersAndBodyOnly) {
  struct Row {
    const char* method;
    std::optional<std::string> body;
  };
  const Row rows[] = {
      {"GET", std::nullopt},    {"POST", "a=1&b=two"},     {"PUT", std::string("\0bin\r\n", 6)},
      {"DELETE", std::nullopt}, {"OPTIONS", std::nullopt}, {"GET", "odd but allowed"},
  };
  mServer.route("/echo", HttpTestResponse::ok("fine"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    auto transaction = HTTPTransaction::transactionForURL(mServer.url("/echo?q=1"), row.method);
    transaction->setRequestHeader("X-Probe", "first");
    // Header names match without regard to case, so this replaces X-Probe instead of adding a
    // second one, and the server sees a single header with the later value.
    transaction->setRequestHeader("x-probe", "replaced");
    // An empty value is still sent, as a header with nothing after the colon.
    transaction->setRequestHeader("X-Empty", "");
    if (row.body) transaction->setRequestBody(*row.body);
    ASSERT_EQ(transaction->performTransaction(false), 200);

    HttpTestRequest request = mServer.requests().back();
    EXPECT_EQ(request.method, row.method);
    EXPECT_EQ(request.target, "/echo?q=1");
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(request.headerCount("X-Probe"), 1u);
    EXPECT_EQ(request.header("X-Probe"), "replaced");
    EXPECT_EQ(request.header("X-Empty"), "");
    EXPECT_EQ(request.body, row.body.value_or(""));
    // Only the caller labels the body.
    EXPECT_FALSE(request.header("Content-Type"));
    EXPECT_FALSE(request.header("Expect"));
  }
}

// A value holding CRLF, or a name holding a space, is dropped whole. The good header in the same
// request still goes out, and the request still returns 200.
TEST_F(HTTPTransactionTest, HeadersThatCouldInjectRequestLinesAreRefused) {
  mServer.route("/", HttpTestResponse::ok("x"));
  auto transaction = HTTPTransaction::transactionForURL(mServer.url(), "GET");
  transaction->setRequestHeader("X-Good", "1");
  transaction->setRequestHeader("X-Bad", "1\r\nX-Injected: yes");
  transaction->setRequestHeader("Bad Name", "1");
  ASSERT_EQ(transaction->performTransaction(false), 200);
  HttpTestRequest request = mServer.requests().back();
  EXPECT_EQ(request.header("X-Good"), "1");
  EXPECT_FALSE(request.header("X-Bad"));
  EXPECT_FALSE(request.header("X-Injected"));
  EXPECT_EQ(request.head.find("Bad Name"), std::string::npos);
}

TEST_F(HTTPTransactionTest, SetupStartsAFreshRequestAndRejectsWhatCannotBeSent) {
  mServer.route("/", HttpTestResponse::ok("x"));
  auto transaction = HTTPTransaction::transactionForURL(mServer.url(), "POST");
  transaction->setRequestHeader("X-Old", "1");
  transaction->setRequestBody("old body");
  // A new set-up replaces the method and drops the old header and body, so the GET that follows
  // carries neither.
  ASSERT_TRUE(transaction->setupRequestForURL(mServer.url(), "GET"));
  ASSERT_EQ(transaction->performTransaction(false), 200);
  HttpTestRequest request = mServer.requests().back();
  EXPECT_FALSE(request.header("X-Old"));
  EXPECT_EQ(request.body, "");

  // The rejected cases are the file and ftp schemes, an empty or malformed URL, a method that
  // embeds a request line with CRLF, and an empty method. After each failed set-up,
  // performTransaction returns -1 without sending, so the server still counts only the first
  // request.
  for (const auto& [url, method] :
       std::vector<std::pair<std::string, std::string>>{{"file:///etc/passwd", "GET"},
                                                        {"ftp://127.0.0.1/x", "GET"},
                                                        {"", "GET"},
                                                        {"not a url", "GET"},
                                                        {mServer.url(), "GET /x HTTP/1.1\r\n"},
                                                        {mServer.url(), ""}}) {
    SCOPED_TRACE(url + " " + method);
    EXPECT_FALSE(transaction->setupRequestForURL(url, method));
    EXPECT_EQ(transaction->performTransaction(false), -1);
  }
  EXPECT_EQ(mServer.requestCount(), 1u);
}

// A 404, a 500 or a redirect comes back as its status, with body and headers kept. Redirects are
// not followed, as the final check for no request to /c shows.
TEST_F(HTTPTransactionTest, ErrorStatusesAndRedirectsAreOrdinaryResultsWithTheirBodies) {
  mServer.route("/missing", HttpTestResponse(404, "no such page").header("X-Why", "gone"));
  mServer.route("/broken", HttpTestResponse(500, "oops"));
  mServer.route("/a", HttpTestResponse::redirect(302, "/b"));
  mServer.route("/b", HttpTestResponse::redirect(301, mServer.url("/c")));
  mServer.route("/c", HttpTestResponse::ok("end of chain"));

  auto transaction = HTTPTransaction::transactionForURL(mServer.url("/missing"), "GET");
  EXPECT_EQ(transaction->performTransaction(false), 404);
  EXPECT_EQ(transaction->getResponseStatusLine(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(transaction->getResponseBody(), "no such page");
  EXPECT_EQ(transaction->getResponseHeader("x-why"), "gone");
  // An absent header gives nullopt here, while a transaction that has no response at all gives an
  // empty string for the same call (see the next test).
  EXPECT_EQ(transaction->getResponseHeader("X-Absent"), std::nullopt);
  EXPECT_FALSE(transaction->wasPartialTransaction());

  transaction->setupRequestForURL(mServer.url("/broken"), "GET");
  EXPECT_EQ(transaction->performTransaction(false), 500);
  EXPECT_EQ(transaction->getResponseBody(), "oops");

  transaction->setupRequestForURL(mServer.url("/a"), "GET");
  EXPECT_EQ(transaction->performTransaction(false), 302);
  EXPECT_EQ(transaction->getResponseHeader("Location"), "/b");
  transaction->setupRequestForURL(mServer.url("/b"), "GET");
  EXPECT_EQ(transaction->performTransaction(false), 301);
  EXPECT_EQ(transaction->getResponseHeader("Location"), mServer.url("/c"));
  for (const auto& request : mServer.requests()) EXPECT_NE(request.path, "/c");
}

// The raw head holds a continuation line that starts with spaces, and Set-Cookie twice in
// different case. The expected values show the repeats joined with ", " and the folded line
// appended to the previous one after a single space. The status line keeps its own version and
// reason phrase.
TEST_F(HTTPTransactionTest, RepeatedHeadersAreJoinedAndFoldedLinesContinue) {
  mServer.route(
      "/",
      HttpTestResponse()
          .rawHead("HTTP/1.0 200 Fine Thanks\r\nSet-Cookie: a=1\r\nX-Long: one\r\n  two\r\nset-cookie: b=2\r\n\r\n")
          .withoutContentLength()
          .body("body"));
  auto transaction = HTTPTransaction::transactionForURL(mServer.url(), "GET");
  EXPECT_EQ(transaction->performTransaction(false), 200);
  EXPECT_EQ(transaction->getResponseStatusLine(), "HTTP/1.0 200 Fine Thanks");
  EXPECT_EQ(transaction->getResponseHeader("Set-Cookie"), "a=1, b=2");
  EXPECT_EQ(transaction->getResponseHeader("X-Long"), "one two");
  EXPECT_EQ(transaction->getResponseBody(), "body");
}

TEST_F(HTTPTransactionTest, WithoutAResponseTheAccessorsGiveTheirEmptyValues) {
  auto fresh = HTTPTransaction::transaction();
  EXPECT_EQ(fresh->getResponseStatusLine(), "");
  EXPECT_EQ(fresh->getResponseStatusCode(), -1);
  EXPECT_EQ(fresh->getResponseHeader("Location"), "");
  EXPECT_EQ(fresh->getResponseBody(), "");
  EXPECT_EQ(fresh->getTimeout(), 60u);
  EXPECT_FALSE(fresh->getAllowPartialTransaction());
  // Without any set-up the call fails with -1 and sends nothing.
  EXPECT_EQ(fresh->performTransaction(false), -1);  // never set up

  const std::string url = mServer.url("/");
  // With the listener stopped the connect fails. The error is expected in the POSIX domain with
  // ECONNREFUSED, and every response accessor keeps its empty value.
  mServer.stop();  // nothing listens there any more
  auto refused = HTTPTransaction::transactionForURL(url, "GET");
  EXPECT_EQ(refused->performTransaction(false), -1);
  EXPECT_EQ(refused->getResponseStatusLine(), "");
  EXPECT_EQ(refused->getResponseStatusCode(), -1);
  EXPECT_EQ(refused->getResponseHeader("Location"), "");
  EXPECT_EQ(refused->getResponseBody(), "");
  EXPECT_EQ(refused->getCFStreamError(), (StreamError{kStreamErrorDomainPOSIX, ECONNREFUSED}));
  EXPECT_FALSE(refused->getStreamErrorText().empty());
}

// The head arrives and then the server goes silent. With a 1 s timeout the call returns after
// about a second, giving 200 only when partial results are allowed and -1 otherwise. The status
// code is still 200 and no stream error is set, so the timeout shows through
// wasPartialTransaction.
TEST_F(HTTPTransactionTest, SilenceAfterTheHeadEndsTheTransactionAsPartial) {
  mServer.route("/", HttpTestResponse::ok("never sent").silenceAfterHead(HttpTestResponse::kForever));
  for (bool allowPartial : {false, true}) {
    SCOPED_TRACE(allowPartial);
    auto transaction = HTTPTransaction::transactionForURL(mServer.url(), "GET");
    transaction->setTimeout(1);
    transaction->setAllowPartialTransaction(allowPartial);
    Stopwatch watch;
    long result = transaction->performTransaction(false);
    EXPECT_GE(watch.elapsed(), 900ms);
    EXPECT_LT(watch.elapsed(), 10s);
    EXPECT_EQ(result, allowPartial ? 200 : -1);
    EXPECT_TRUE(transaction->wasPartialTransaction());
    EXPECT_EQ(transaction->getResponseStatusCode(), 200);
    EXPECT_EQ(transaction->getCFStreamError(), StreamError{});
  }
}

TEST_F(HTTPTransactionTest, ADripSlowerThanItsChunksButInsideTheTimeoutIsNeverCut) {
  // Five chunks 700 ms apart: 2.8 s in all, far past the 1.5 s watchdog, which each chunk re-arms.
  mServer.route("/", HttpTestResponse::ok("abcde").drip(1, 700ms).firstByteDelay(700ms));
  auto transaction = HTTPTransaction::transactionForURL(mServer.url(), "GET");
  transaction->setTimeoutInterval(1500ms);
  Stopwatch watch;
  EXPECT_EQ(transaction->performTransaction(false), 200);
  // The lower bound shows that the whole drip was waited for, instead of being cut once 1.5 s had
  // passed.
  EXPECT_GE(watch.elapsed(), 2800ms);
  EXPECT_EQ(transaction->getResponseBody(), "abcde");
  EXPECT_FALSE(transaction->wasPartialTransaction());
}

// The server closes after 40 of the 100 body bytes. Those 40 are kept either way, and the error is
// in the transport domain with curl's CURLE_PARTIAL_FILE.
TEST_F(HTTPTransactionTest, AConnectionClosedMidBodyIsPartial) {
  mServer.route("/", HttpTestResponse::ok(std::string(100, 'x')).closeAfterBodyBytes(40));
  for (bool allowPartial : {false, true}) {
    SCOPED_TRACE(allowPartial);
    auto transaction = HTTPTransaction::transactionForURL(mServer.url(), "GET");
    transaction->setAllowPartialTransaction(allowPartial);
    EXPECT_EQ(transaction->performTransaction(false), allowPartial ? 200 : -1);
    EXPECT_TRUE(transaction->wasPartialTransaction());
    EXPECT_EQ(transaction->getResponseBody(), std::string(40, 'x'));
    EXPECT_EQ(transaction->getCFStreamError(), (StreamError{kStreamErrorDomainTransport, CURLE_PARTIAL_FILE}));
  }
}

// With no Content-Length, the closed connection ends the body normally, so it is not marked
// partial, unlike the cut in the previous test.
TEST_F(HTTPTransactionTest, ABodyWithoutLengthEndsWithTheConnection) {
  mServer.route("/", HttpTestResponse::ok("until close").withoutContentLength().drip(3, 50ms));
  auto transaction = HTTPTransaction::transactionForURL(mServer.url(), "GET");
  EXPECT_EQ(transaction->performTransaction(false), 200);
  EXPECT_EQ(transaction->getResponseBody(), "until close");
  EXPECT_FALSE(transaction->wasPartialTransaction());
}

// Proxy settings that hold the performing thread until released, to abort while nothing is open yet.
class BlockingProxySettings : public ProxySettings {
 public:
  // Signals that the performing thread has reached proxy lookup, then blocks it until mRelease is
  // set, and returns an empty proxy.
  std::string proxyForURL(const std::string&) override {
    mEntered.set_value();
    mRelease.get_future().wait();
    return "";
  }
  std::promise<void> mEntered;
  std::promise<void> mRelease;
};

TEST_F(HTTPTransactionTest, AnAbortBeforeTheStreamOpensNeverConnects) {
  mServer.route("/", HttpTestResponse::ok("x"));
  auto blocking = std::make_shared<BlockingProxySettings>();
  auto transaction = HTTPTransaction::transactionForURL(mServer.url(), "GET");
  transaction->setProxySettings(blocking);
  auto result = std::async(std::launch::async, [&] { return transaction->performTransaction(true); });
  blocking->mEntered.get_future().wait();
  // The abort runs on its own thread and is joined before the release, so it has finished while
  // the performer is still blocked in proxy lookup.
  std::thread([&] { transaction->abortTransaction(); }).join();
  blocking->mRelease.set_value();
  EXPECT_EQ(result.get(), -2);
  EXPECT_EQ(mServer.connectionCount(), 0u);

  // An abort between set-up and perform counts too; a new set-up clears it.
  transaction->setupRequestForURL(mServer.url(), "GET");
  std::thread([&] { transaction->abortTransaction(); }).join();
  // An abort made after set-up but before perform is kept, so this call returns -2 without
  // connecting.
  EXPECT_EQ(transaction->performTransaction(false), -2);
  EXPECT_EQ(mServer.connectionCount(), 0u);
  transaction->setupRequestForURL(mServer.url(), "GET");
  EXPECT_EQ(transaction->performTransaction(false), 200);
}

// Reports the first chunk and answers the hook with a fixed value.
class ObservedTransaction : public HTTPTransaction {
 public:
  explicit ObservedTransaction(bool answer) : mAnswer(answer) {}
  // Records each chunk's size and fulfils mFirstChunk on the first chunk only, because a promise
  // can be set just once. The fixed answer decides whether streaming goes on.
  bool continueStreaming(size_t byteCount) override {
    mChunks.push_back(byteCount);
    if (mChunks.size() == 1) mFirstChunk.set_value();
    return mAnswer;
  }
  bool mAnswer;
  std::vector<size_t> mChunks;
  std::promise<void> mFirstChunk;
};

// The server trickles data forever. The abort comes 200 ms after the first chunk, and the call
// must return -2 within a second of it, with the transfer marked partial.
TEST_F(HTTPTransactionTest, AnAbortMidTransferEndsItPromptly) {
  mServer.route("/", HttpTestResponse::ok("start").withoutContentLength().trickleForever("more", 50ms));
  ObservedTransaction transaction(true);
  transaction.setupRequestForURL(mServer.url(), "GET");
  std::chrono::steady_clock::time_point abortedAt;
  std::thread aborter([&] {
    transaction.mFirstChunk.get_future().wait();
    std::this_thread::sleep_for(200ms);
    abortedAt = std::chrono::steady_clock::now();
    transaction.abortTransaction();
  });
  long result = transaction.performTransaction(false);
  auto returnedAt = std::chrono::steady_clock::now();
  aborter.join();
  EXPECT_EQ(result, -2);
  EXPECT_TRUE(transaction.wasPartialTransaction());
  // Generous for a loaded machine; the bench measures the real figure.
  EXPECT_LT(returnedAt - abortedAt, 1s);
}

// With 12-byte chunks the first chunk is exactly "first-chunk|". A hook answering false stops the
// transfer after it, so the result is -1 with 12 body bytes, a partial flag and no stream error.
TEST_F(HTTPTransactionTest, AHookAnsweringFalseKeepsExactlyTheFirstChunk) {
  mServer.route("/", HttpTestResponse::ok("first-chunk|second-chunk").drip(12, 300ms));
  ObservedTransaction transaction(false);
  transaction.setupRequestForURL(mServer.url(), "GET");
  EXPECT_EQ(transaction.performTransaction(false), -1);
  ASSERT_EQ(transaction.mChunks.size(), 1u);
  EXPECT_EQ(transaction.getResponseBody(), "first-chunk|");
  EXPECT_TRUE(transaction.wasPartialTransaction());
  EXPECT_EQ(transaction.getCFStreamError(), StreamError{});

  transaction.setupRequestForURL(mServer.url(), "GET");
  // With partial results allowed, the same stop by the hook gives 200.
  transaction.setAllowPartialTransaction(true);
  EXPECT_EQ(transaction.performTransaction(false), 200);
}

TEST_F(HTTPTransactionTest, ABodyPastTheLimitIsCutThereAsPartial) {
  mServer.route("/big", HttpTestResponse::ok(std::string(50000, 'b')));
  mServer.route("/endless",
                HttpTestResponse::ok("x").withoutContentLength().trickleForever(std::string(4096, 'e'), 1ms));
  mServer.route("/exact", HttpTestResponse::ok(std::string(1000, 'x')));
  struct Row {
    const char* path;
    bool allowPartial;
    long result;
    bool partial;
    size_t size;
  };
  // With a 1000-byte limit, /big and /endless are cut at 1000 bytes and marked partial, returning
  // 200 only when partial results are allowed. A body of exactly 1000 bytes fits and is not
  // partial.
  const Row rows[] = {
      {"/big", false, -1, true, 1000},
      {"/big", true, 200, true, 1000},
      {"/endless", false, -1, true, 1000},
      {"/exact", false, 200, false, 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto transaction = HTTPTransaction::transactionForURL(mServer.url(row.path), "GET");
    transaction->setMaxBodyBytes(1000);
    transaction->setAllowPartialTransaction(row.allowPartial);
    EXPECT_EQ(transaction->performTransaction(false), row.result);
    EXPECT_EQ(transaction->wasPartialTransaction(), row.partial);
    EXPECT_EQ(transaction->getResponseBody().size(), row.size);
  }
  // The default limit is 64 MiB, that is 67,108,864 bytes.
  EXPECT_EQ(HTTPTransaction::transaction()->getMaxBodyBytes(), 64u * 1024 * 1024);
}

// contentLengthOfURL sends a HEAD and is expected to return the Content-Length only for a 200
// whose header is a number. The redirect is not followed, and a 404, a missing header or the
// non-numeric "lots" all give 0.
TEST_F(HTTPTransactionTest, ContentLengthOfURLCountsOnlyA200WithANumber) {
  mServer.route("/moved", HttpTestResponse::redirect(302, "/file").header("X-Pad", "1"));
  mServer.route("/missing", HttpTestResponse(404, "not here"));
  mServer.route("/nolength", HttpTestResponse::ok("abc").withoutContentLength());
  mServer.route("/garbage", HttpTestResponse::ok("abc").withoutContentLength().header("Content-Length", "lots"));
  mServer.route("/file", HttpTestResponse::ok(std::string(1234, 'f')));
  const std::pair<const char*, uint64_t> rows[] = {
      {"/moved", 0}, {"/missing", 0}, {"/nolength", 0}, {"/garbage", 0}, {"/file", 1234},
  };
  for (const auto& [path, length] : rows) {
    SCOPED_TRACE(path);
    EXPECT_EQ(HTTPTransaction::contentLengthOfURL(mServer.url(path)), length);
    HttpTestRequest request = mServer.requests().back();
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.path, path);
  }
}

}  // namespace
}  // namespace zavro::test
