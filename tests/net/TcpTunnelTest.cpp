// The HTTP "CONNECT" tunnel against a scripted proxy: the request text,
// Basic authorisation, the status line rules (2xx opens, anything else or
// a line too short to hold a status does not) and bytes that follow the
// proxy's empty line.
#include <gtest/gtest.h>

#include <string>

#include "SocksScriptedPeer.h"
#include "StreamingPeer.h"
#include "net/TcpBlockSocket.h"

namespace tarnwick {
namespace {

using test::ScriptedProxy;

TEST(TcpTunnel, StatusLines) {
  struct Row {
    std::string answer;
    bool up;
    int error;
  } rows[] = {
      {"HTTP/1.0 200 Connection established\r\n\r\n", true, 0},
      {"HTTP/1.1 200 OK\r\nProxy-agent: scripted\r\n\r\n", true, 0},
      {"HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", false, 10091},
      {"HTTP/1.0 502 Bad Gateway\r\n\r\n", false, 10091},
      {"HTTP/1.1 2x\r\n\r\n", true, 0},      // 12 bytes with its CR: long enough
      {"HTTP/1.1 2\r\n\r\n", false, 10091},  // 11 bytes: too short to count
      {"Status 200 but not HTTP\r\n\r\n", false, 10091},
      {"HTTP/1.0 200 OK\n\n", true, 0},  // bare LF line ends
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    ScriptedProxy proxy({{0, "\r\n\r\n", row.answer}});
    TTCPBlockSocket socket;
    socket.TunnelHost = "127.0.0.1";
    socket.TunnelPort = proxy.PortText();
    socket.TunnelReplyTimeout = 2000;
    socket.ConnectTo("example.test", "443");
    EXPECT_EQ(socket.TunnelUp, row.up);
    EXPECT_EQ(socket.LastSocketError, row.error);
    EXPECT_FALSE(socket.SocksNegotiating);
    auto got = proxy.Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "CONNECT example.test:443 HTTP/1.0\r\n\r\n");
    if (row.up) {
      EXPECT_EQ(socket.RemoteAddressText(), "example.test");
      EXPECT_EQ(socket.RemotePortNumber(), 443);
    }
  }
}

TEST(TcpTunnel, AuthorisationIPv6AndEarlyData) {
  ScriptedProxy proxy({{0, "\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\nhello from the target"}});
  TTCPBlockSocket socket;
  socket.TunnelHost = "127.0.0.1";
  socket.TunnelPort = proxy.PortText();
  socket.TunnelReplyTimeout = 2000;
  socket.TunnelLogin = "Aladdin";
  socket.TunnelLoginPassword = "open sesame";
  socket.ConnectTo("::1", "21");
  ASSERT_EQ(socket.LastSocketError, 0);
  auto got = proxy.Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0],
            "CONNECT [::1]:21 HTTP/1.0\r\n"
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
  EXPECT_EQ(socket.TunnelPeerHost, "[::1]");
  EXPECT_EQ(socket.TunnelPeerPort, "21");
  EXPECT_EQ(socket.ReceiveChunk(1000), "hello from the target") << "bytes behind the empty line are kept";
}

TEST(TcpTunnel, SilentProxyTimesOut) {
  ScriptedProxy proxy({{0, "\r\n\r\n", ""}});
  TTCPBlockSocket socket;
  socket.TunnelHost = "127.0.0.1";
  socket.TunnelPort = proxy.PortText();
  socket.TunnelReplyTimeout = 200;
  socket.ConnectTo("example.test", "80");
  EXPECT_EQ(socket.LastSocketError, 10060);
  EXPECT_FALSE(socket.TunnelUp);
}

// Regression: the proxy's answer was read without limits, so a proxy that
// sent one endless line grew the buffer for as long as it kept sending, and
// one that sent header lines for ever never let the connect return. Both
// now end with 10055 while the proxy is still sending. The budgets are far
// above what a tunnel accepts and small enough for the old code to get
// through them and be caught.
TEST(TcpTunnel, EndlessAnswerIsCutOff) {
  struct Row {
    const char* name;
    std::string body;
    std::size_t budget;
  } rows[] = {
      {"a line without end", std::string(4096, 'x'), 8u << 20},
      {"header lines for ever", "X-Filler: 0123456789abcdef\r\n", 1u << 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::StreamingTcpPeer proxy("\r\n\r\n", "HTTP/1.0 200 OK\r\n", row.body, row.budget);
    TTCPBlockSocket socket;
    socket.TunnelHost = "127.0.0.1";
    socket.TunnelPort = proxy.PortText();
    socket.TunnelReplyTimeout = 2000;
    socket.ConnectTo("example.test", "80");
    EXPECT_EQ(socket.LastSocketError, 10055);
    EXPECT_FALSE(socket.SocksNegotiating);
    EXPECT_FALSE(proxy.SpentBudget()) << "the whole stream was read";
  }
}

// Lines and header counts that real proxies send stay well inside the limits.
TEST(TcpTunnel, LongButReasonableAnswerIsAccepted) {
  std::string answer = "HTTP/1.1 200 Connection established\r\n";
  answer += "X-Long: " + std::string(4000, 'v') + "\r\n";
  for (int i = 0; i < 60; ++i) answer += "X-Header-" + std::to_string(i) + ": value\r\n";
  answer += "\r\n";
  ScriptedProxy proxy({{0, "\r\n\r\n", answer}});
  TTCPBlockSocket socket;
  socket.TunnelHost = "127.0.0.1";
  socket.TunnelPort = proxy.PortText();
  socket.TunnelReplyTimeout = 2000;
  socket.ConnectTo("example.test", "80");
  EXPECT_EQ(socket.LastSocketError, 0) << socket.LastSocketErrorText;
  EXPECT_TRUE(socket.TunnelUp);
  EXPECT_EQ(socket.LineLengthLimit, 0) << "the caller's own line limit is left as it was";
}

TEST(TcpTunnel, LineBreakInHostIsRefusedBeforeConnecting) {
  ScriptedProxy proxy(std::vector<test::ScriptStep>{});
  TTCPBlockSocket socket;
  socket.TunnelHost = "127.0.0.1";
  socket.TunnelPort = proxy.PortText();
  socket.ConnectTo("example.test:80 HTTP/1.0\r\nX-Injected: 1\r\n", "80");
  EXPECT_EQ(socket.LastSocketError, 10022);
  EXPECT_FALSE(socket.TunnelUp);
  EXPECT_EQ(socket.Handle, kNoSocket) << "no connection to the proxy was made";
}

}  // namespace
}  // namespace tarnwick
