// TLS over the TCP socket against a real TLS server (openssl s_server in
// its line-reversing echo mode): handshake and data both ways, peer
// verification with and without the right authority, key files that do not
// load (10022), an encrypted key opened through the password callback, and
// protocol versions the library no longer speaks (10043).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../../support/RequiredPeer.h"
#include "PeerProcess.h"
#include "net/TcpBlockSocket.h"
#include "net/TlsApi.h"

namespace tarnwick {
namespace {

class TlsServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    openssl = test::FindProgram("openssl");
    if (openssl.empty()) return;
    scratch = new test::ScratchDirectory();
    cert = scratch->File("cert.pem");
    key = scratch->File("key.pem");
    lockedKey = scratch->File("locked-key.pem");
    test::PeerProcess make(
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", key, "-out", cert, "-subj", "/CN=localhost", "-days", "2"},
        scratch->File("req.out"));
    WaitExit(make);
    test::PeerProcess lock(
        {openssl, "pkey", "-in", key, "-out", lockedKey, "-aes128", "-passout", "pass:k3y"},
        scratch->File("pkey.out"));
    WaitExit(lock);
    otherKey = scratch->File("other-key.pem");
    test::PeerProcess other({openssl, "genpkey", "-algorithm", "EC", "-pkeyopt",
                             "ec_paramgen_curve:prime256v1", "-out", otherKey},
                            scratch->File("genpkey.out"));
    WaitExit(other);
    scratch->File("server.out");
    for (int attempt = 0; attempt < 3 && !server; ++attempt) {
      port = test::FreeTcpPort();
      server = new test::PeerProcess({openssl, "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                      "-cert", cert, "-key", key, "-rev"},
                                     scratch->Path() + "/server.out");
      if (!server->WaitAccepting(port, 5000)) {
        delete server;
        server = nullptr;
      }
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    delete scratch;
    scratch = nullptr;
  }
  static void WaitExit(test::PeerProcess& process) {
    for (int i = 0; i < 200 && process.Running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  void SetUp() override {
    if (openssl.empty()) TARNWICK_MISSING_PEER("the openssl program is not installed");
    ASSERT_NE(server, nullptr) << "s_server did not start: "
                               << test::ReadFile(scratch->Path() + "/server.out");
    if (!LoadTlsLibrary()) TARNWICK_MISSING_PEER("no TLS library to load");
  }
  void Connect(TTCPBlockSocket& client) {
    client.SetTlsState(true);
    ASSERT_EQ(client.LastSocketError, 0) << client.TlsErrorText;
    client.ConnectTo("127.0.0.1", std::to_string(port));
  }
  static std::string openssl, cert, key, lockedKey, otherKey;
  static test::ScratchDirectory* scratch;
  static test::PeerProcess* server;
  static std::uint16_t port;
};

std::string TlsServer::openssl, TlsServer::cert, TlsServer::key, TlsServer::lockedKey, TlsServer::otherKey;
test::ScratchDirectory* TlsServer::scratch = nullptr;
test::PeerProcess* TlsServer::server = nullptr;
std::uint16_t TlsServer::port = 0;

TEST_F(TlsServer, HandshakeAndDataBothWays) {
  TTCPBlockSocket client;
  Connect(client);
  ASSERT_EQ(client.LastSocketError, 0) << client.TlsErrorText;
  EXPECT_TRUE(client.TlsOn);
  EXPECT_EQ(client.SendText("tarnwick\n"), 9);
  // The server answers each line reversed: proof that it decrypted ours and
  // that we decrypt its answer.
  EXPECT_EQ(client.ReceiveUntil(5000, "\n"), "kciwnrat");
  EXPECT_EQ(client.LastSocketError, 0);
  client.CloseEndpoint();
  EXPECT_FALSE(client.TlsOn);
  EXPECT_EQ(client.TlsSession, nullptr);
}

TEST_F(TlsServer, PeerVerification) {
  struct Row {
    bool withAuthority;
    int error;
  } rows[] = {{false, 10091}, {true, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.withAuthority);
    TTCPBlockSocket client;
    client.TlsVerifyPeer = true;
    if (row.withAuthority) client.TlsAuthorityFile = cert;
    Connect(client);
    EXPECT_EQ(client.LastSocketError, row.error);
    EXPECT_EQ(client.TlsOn, row.error == 0);
    if (row.error != 0) {
      EXPECT_NE(client.TlsErrorCode, 0u);
      EXPECT_FALSE(client.TlsErrorText.empty());
    }
  }
}

TEST_F(TlsServer, KeyFilesThatDoNotLoad) {
  const std::string garbage = scratch->Write("garbage.pem", "-----BEGIN PRIVATE KEY-----\nnot a key\n");
  struct Row {
    const char* name;
    std::string certFile, keyFile, authorityFile;
  } rows[] = {
      {"garbage key", cert, garbage, ""},
      {"missing certificate", scratch->Path() + "/absent.pem", "", ""},
      {"garbage authority", "", "", garbage},
      {"key that does not match the certificate", cert, otherKey, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTCPBlockSocket client;
    client.TlsCertificateFile = row.certFile;
    client.TlsKeyFile = row.keyFile;
    client.TlsAuthorityFile = row.authorityFile;
    client.SetTlsState(true);
    EXPECT_EQ(client.LastSocketError, 10022);
    EXPECT_FALSE(client.TlsOn);
    EXPECT_EQ(client.TlsContext, nullptr) << "a failed set-up gives back what it made";
    EXPECT_NE(client.TlsErrorCode, 0u);
    EXPECT_FALSE(client.TlsErrorText.empty());
  }
}

TEST_F(TlsServer, EncryptedKeyThroughPasswordCallback) {
  struct Row {
    std::string password;
    int error;
  } rows[] = {{"k3y", 0}, {"wrong", 10022}, {"", 10022}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.password);
    TTCPBlockSocket client;
    client.TlsCertificateFile = cert;
    client.TlsKeyFile = lockedKey;
    client.TlsKeyPassword = row.password;
    client.SetTlsState(true);
    EXPECT_EQ(client.LastSocketError, row.error) << client.TlsErrorText;
    EXPECT_EQ(client.TlsOn, row.error == 0);
  }
}

TEST_F(TlsServer, MethodChoice) {
  struct Row {
    std::uint8_t method;
    int error;
  } rows[] = {{0, 10043}, {3, 0}, {200, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.method));
    TTCPBlockSocket client;
    client.TlsMethod = row.method;
    client.SetTlsState(true);
    EXPECT_EQ(client.LastSocketError, row.error);
    EXPECT_EQ(client.TlsOn, row.error == 0);
  }
  // TLS 1.0 is pinned: whether the library may still speak it is its own
  // policy, but the handshake never settles on a newer version.
  TTCPBlockSocket old;
  old.TlsMethod = 2;
  Connect(old);
  if (old.LastSocketError == 0) {
    EXPECT_TRUE(old.TlsOn);
  } else {
    EXPECT_EQ(old.LastSocketError, 10091);
    EXPECT_FALSE(old.TlsOn);
  }
}

TEST_F(TlsServer, ConnectFailureTurnsTlsOffKeepingTheCode) {
  std::string closedPort;
  {
    test::LoopbackTcpListener gone("127.0.0.1");
    closedPort = gone.PortText();
  }
  TTCPBlockSocket client;
  client.SetTlsState(true);
  ASSERT_TRUE(client.TlsOn);
  client.ConnectTo("127.0.0.1", closedPort);
  EXPECT_EQ(client.LastSocketError, 10061);
  EXPECT_FALSE(client.TlsOn);
}

// The proxy exchange runs in the clear, then TLS starts over the tunnel to
// the target: through a SOCKS server and through an HTTP proxy.
TEST_F(TlsServer, ThroughProxies) {
  if (test::FindProgram("danted").empty() || test::FindProgram("tinyproxy").empty()) {
    TARNWICK_MISSING_PEER("danted or tinyproxy is not installed");
  }
  test::ScratchDirectory proxies;
  std::uint16_t socksPort = 0, httpPort = 0;
  std::unique_ptr<test::PeerProcess> socks(test::StartDanted(proxies, socksPort));
  std::unique_ptr<test::PeerProcess> http(test::StartTinyproxy(proxies, httpPort));
  struct Row {
    const char* name;
    bool available;
    void (*use)(TTCPBlockSocket&, std::uint16_t, std::uint16_t);
  } rows[] = {
      {"socks", socks != nullptr,
       [](TTCPBlockSocket& c, std::uint16_t s, std::uint16_t) {
         c.SocksServer = "127.0.0.1";
         c.SocksServerPort = std::to_string(s);
       }},
      {"tunnel", http != nullptr,
       [](TTCPBlockSocket& c, std::uint16_t, std::uint16_t h) {
         c.TunnelHost = "127.0.0.1";
         c.TunnelPort = std::to_string(h);
         c.TunnelLogin = "tunneluser";
         c.TunnelLoginPassword = "tunnelpass";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.available) {
      ADD_FAILURE() << "the proxy did not start";
      continue;
    }
    TTCPBlockSocket client;
    row.use(client, socksPort, httpPort);
    Connect(client);
    ASSERT_EQ(client.LastSocketError, 0) << client.LastSocketErrorText << " " << client.TlsErrorText;
    EXPECT_TRUE(client.TlsOn);
    EXPECT_FALSE(client.SocksNegotiating);
    EXPECT_EQ(client.SendText("proxy\n"), 6);
    EXPECT_EQ(client.ReceiveUntil(5000, "\n"), "yxorp");
  }
}

TEST_F(TlsServer, BypassSendsPlainBytes) {
  test::LoopbackTcpListener plain("127.0.0.1");
  TTCPBlockSocket client;
  client.ConnectTo("127.0.0.1", plain.PortText());
  ASSERT_TRUE(plain.Accept(3000));
  client.SetTlsState(true);
  ASSERT_TRUE(client.TlsOn);
  client.TlsBypass = true;
  EXPECT_EQ(client.SendText("clear"), 5);
  EXPECT_EQ(plain.ReceiveSome(3000), "clear");
}

}  // namespace
}  // namespace tarnwick
