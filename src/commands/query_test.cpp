#include "commands/query.h"

#include <gtest/gtest.h>

#include "fakes/command.h"
#include "http/failure.h"

namespace quorvandel::commands {
namespace {

const std::string kURL = "http://h/api/quorvandel/status";
const std::string kNotText("\xff\0x", 3);

// The reply's body and a line feed on success, byte for byte; any other
// status is the failure form of its status text and whole body, and a body
// that cannot be read is its error alone, whatever the status. Nothing is
// printed but on success.
TEST(PrintGet, StatusesAndBodies) {
  const Error cut("reply cut short: transfer closed with 3 bytes remaining to read");
  const http::Route viaProxy{.https = true, .proxyVariable = "https_proxy"};
  struct Case {
    fakes::Reply reply;
    std::string out, error;
    int status = 0;  // of the error's ServerStatus; 0 for none
  } cases[] = {
      {{.pieces = {"o", "k"}}, "ok\n", ""},
      {{.pieces = {"{\"a\":1}\n"}}, "{\"a\":1}\n\n", ""},
      {{.code = 204, .statusText = "204 No Content"}, "\n", ""},
      {{.code = 299, .statusText = "299 Weird  ", .pieces = {kNotText}}, kNotText + "\n", ""},
      {{.code = 300, .statusText = "300 Multiple Choices", .pieces = {"x"}},
       "",
       "300 Multiple Choices: x",
       300},
      {{.code = 500, .statusText = "500 Internal Server Error", .pieces = {"{\"e\":1}", "\n"}},
       "",
       "500 Internal Server Error: {\"e\":1}\n",
       500},
      {{.code = 404, .statusText = "404 Not Found"}, "", "404 Not Found: ", 404},
      {{.code = 503, .statusText = "503"}, "", "503: ", 503},
      {{.code = 407, .statusText = "407 Proxy Authentication Required", .route = viaProxy},
       "",
       "407 Proxy Authentication Required: ",
       407},
      {{.pieces = {"part"}, .end = cut}, "", cut.message()},
      {{.code = 500, .statusText = "500 Oops", .pieces = {"part"}, .end = cut}, "", cut.message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.statusText + " " + testing::PrintToString(c.reply.pieces));
    fakes::Command run(c.reply);
    auto printed = printGet(run.exchange(kURL), run.console);
    EXPECT_EQ(run.out.written, c.out);
    EXPECT_EQ(printed ? "" : printed.error().message(), c.error);
    if (printed) continue;
    const ServerStatus* status = printed.error().detail<ServerStatus>();
    EXPECT_EQ(status ? status->code : 0, c.status);
    if (!status) continue;
    EXPECT_EQ(status->body, c.error.substr(c.reply.statusText.size() + 2));
    const http::Route* route = printed.error().detail<http::Route>();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->https, c.reply.route.https);
    EXPECT_EQ(route->proxyVariable, c.reply.route.proxyVariable);
  }
}

// One GET of the exchange's URL, under its limits, telling its observer.
TEST(PrintGet, SendsOneGetOfTheExchange) {
  fakes::Command run(fakes::Reply{.pieces = {"up"}});
  commands::Exchange exchange = run.exchange(kURL);
  exchange.environment.certFile = "/ca.pem";
  ASSERT_TRUE(printGet(exchange, run.console));
  ASSERT_EQ(run.transport.requests.size(), 1u);
  const http::Request& sent = run.transport.requests[0];
  EXPECT_EQ(sent.method, http::Method::Get);
  EXPECT_EQ(sent.url, kURL);
  EXPECT_EQ(sent.body, "");
  EXPECT_EQ(sent.limits.exchange, run.limit);
  EXPECT_EQ(sent.environment.certFile, "/ca.pem");
}

// A request that fails is the transport's error, unchanged; so is output
// that cannot be written.
TEST(PrintGet, FailuresPassThrough) {
  const Error refused =
      Error("Get \"" + kURL + "\": Failed to connect to h port 80: Connection refused")
          .with(http::Failure{.what = http::Failed::Connection});
  fakes::Command failed(refused);
  auto printed = printGet(failed.exchange(kURL), failed.console);
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().message(), refused.message());
  ASSERT_NE(printed.error().detail<http::Failure>(), nullptr);
  EXPECT_EQ(printed.error().detail<http::Failure>()->what, http::Failed::Connection);
  EXPECT_EQ(failed.out.written, "");

  fakes::Command full(fakes::Reply{.pieces = {"up"}});
  full.out.broken = true;
  auto written = printGet(full.exchange(kURL), full.console);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "write standard output: No space left on device");
}

}  // namespace
}  // namespace quorvandel::commands
