/*
 * Runs the servlet transport end to end against a local test declaration server over HTTPS. The
 * DeclareNet fixture creates a temporary test authority and points LEVYRA_CA_FILE and
 * LEVYRA_CONFIG at it. It also prepares a certificate folder, which AddClientCert fills. Each test
 * starts a TDeclareServer and builds a TServletNetTransData whose address callback is read on
 * every Execute. It then checks both the transport's result or error fields and what the server
 * itself recorded. Free tests at the end cover servlet address joining and saving a query result.
 */
#include "tax/declare/U_ServletTrans.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <filesystem>
#include <fstream>
#include <string>

#include "peers/declare_server.h"
#include "peers/test_ca.h"
#include "platform/fs/path.h"
#include "support/Env.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "tax/declare/U_NetOption.h"
#include "tax/declare/U_NetPack.h"

namespace fs = std::filesystem;

namespace {

using levyra_peers::TDeclareFault;
using levyra_peers::TDeclareServer;

// Shared by Login and AddTaxpayer; the server answers a login with result code 1 only when this id
// and the password match what AddTaxpayer registered.
const std::string kTaxpayer = "110101000000000";

// A test authority, a server certificate for 127.0.0.1 and a certificate
// folder with the client certificate of the tax authority.
class DeclareNet : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the authority is created inside tmp_ before caFile_
  // reads its CA file; both environment guards are held for the fixture's whole life.
  DeclareNet()
      : ca_(tmp_.path()),
        caFile_("LEVYRA_CA_FILE", ca_.CaFile().string()),
        config_("LEVYRA_CONFIG", (tmp_.path() / "config").string()) {
    // The folder exists from the start, so a test that adds no certificate finds it empty rather
    // than absent.
    fs::create_directories(tmp_.path() / "config" / "certs");
  }
  // A client certificate in the folder under `file` (PEM with its key beside).
  void AddClientCert(const std::string& subject, const std::string& file) {
    // Issued by the fixture's own authority, so a server built with ca_.CaFile() accepts it during
    // the handshake.
    const levyra_peers::TServerCert c = ca_.IssueClient(subject);
    const fs::path certs = tmp_.path() / "config" / "certs";
    // The certificate and its key share the base name `file`, and that name sets the folder order
    // the tests rely on, e.g. "a_other" before "b_tarnholm".
    fs::copy_file(c.CertFile, certs / (file + ".pem"));
    fs::copy_file(c.KeyFile, certs / (file + ".key"));
  }
  levyra_peers::TServerCert ServerCert() { return ca_.Issue("server", {"127.0.0.1"}); }

  levyra_test::TempDir tmp_;
  levyra_peers::TTestCa ca_;
  levyra_test::EnvGuard caFile_;
  levyra_test::EnvGuard config_;
};

// Builds a type-105 request carrying the shared taxpayer id and the given password.
tax::TRequestDataZek Login(const std::string& password) {
  tax::TRequestDataZek request(105);
  request.AddParam("PYRSBH", kTaxpayer);
  request.AddParam("PWD", password);
  return request;
}

TEST_F(DeclareNet, LoginAndPasswordChangeOverHttpsWithAClientCertificate) {
  AddClientCert("Other Authority client", "a_other");
  AddClientCert("Tarnholm tax client", "b_tarnholm");
  AddClientCert("Tarnholm second client", "c_tarnholm");
  // Passing the CA file makes the server verify a client certificate in the handshake; without it,
  // as in later tests, ClientSubject stays empty.
  TDeclareServer server(tax::GetDeclareKey(), ServerCert(), ca_.CaFile());
  server.AddTaxpayer(kTaxpayer, "old-pw");
  tax::TServletNetTransData trans([&] { return server.Address(); });

  tax::TRequestDataZek login = Login("old-pw");
  ASSERT_TRUE(trans.Execute(login)) << trans.ErrorText() << " / " << trans.ErrorDetail();
  EXPECT_EQ(trans.Response().GetResultCode(), 1);
  // Last() is the server's record of the most recent request, including the subject of the
  // certificate the client offered.
  const levyra_peers::TDeclareRequest seen = server.Last();
  EXPECT_TRUE(seen.SignOk);
  EXPECT_EQ(seen.Type, 105);
  EXPECT_EQ(seen.ContentType, "text/xml");
  // The first certificate in folder order whose subject names the authority.
  EXPECT_NE(seen.ClientSubject.find("Tarnholm tax client"), std::string::npos) << seen.ClientSubject;

  // Same transport object reused; each Execute replaces the previous Response and error fields.
  tax::TRequestDataZek change(106);
  change.AddParam("PYRSBH", kTaxpayer);
  change.AddParam("OLDPW", "old-pw");
  change.AddParam("NEWPW", "new-pw");
  ASSERT_TRUE(trans.Execute(change)) << trans.ErrorText();
  EXPECT_EQ(trans.Response().GetResultCode(), 1);
  EXPECT_EQ(server.Password(kTaxpayer), "new-pw");

  // The exchange itself succeeds, so Execute is true; the refusal travels only in result code 0
  // and its message.
  tax::TRequestDataZek stale = Login("old-pw");
  ASSERT_TRUE(trans.Execute(stale));
  EXPECT_EQ(trans.Response().GetResultCode(), 0);
  EXPECT_EQ(trans.Response().GetResultMessage(), "refused");
}

// No certificate is added, so the client has nothing to offer and the server must refuse before
// any request is recorded.
TEST_F(DeclareNet, WithoutACertificateTheServerRefusesTheConnection) {
  TDeclareServer server(tax::GetDeclareKey(), ServerCert(), ca_.CaFile());
  tax::TServletNetTransData trans([&] { return server.Address(); });
  tax::TRequestDataZek login = Login("x");
  EXPECT_FALSE(trans.Execute(login));
  EXPECT_EQ(trans.ErrorKind(), tax::NET_ERROR_RAISED);
  // rfind with position 0 returns 0 only when the detail starts with the expected text, so this
  // checks a prefix.
  EXPECT_EQ(trans.ErrorDetail().rfind("请插入证书！", 0), 0u) << trans.ErrorDetail();
  EXPECT_TRUE(server.Requests().empty());
}

// The host name is checked inside the handshake: a server whose certificate
// names another host never receives the taxpayer's certificate, as its own
// record of the handshakes shows; the right host receives it.
TEST_F(DeclareNet, AServerNamedForAnotherHostReceivesNoClientCertificate) {
  AddClientCert("Tarnholm tax client", "tarnholm");
  {
    TDeclareServer server(tax::GetDeclareKey(), ca_.Issue("elsewhere", {"tax.example"}), ca_.CaFile());
    tax::TServletNetTransData trans([&] { return server.Address(); });
    tax::TRequestDataZek login = Login("x");
    EXPECT_FALSE(trans.Execute(login));
    EXPECT_EQ(trans.ErrorKind(), tax::NET_ERROR_RAISED);
    server.Stop();  // the handshake it took is handled whole
    // An empty record means the client broke off before sending its certificate.
    EXPECT_TRUE(server.HandshakeCertificates().empty());
    EXPECT_TRUE(server.Requests().empty());
  }
  // Same steps with the matching server certificate, to show the empty record above is not due to
  // a missing certificate file.
  TDeclareServer server(tax::GetDeclareKey(), ServerCert(), ca_.CaFile());
  tax::TServletNetTransData trans([&] { return server.Address(); });
  tax::TRequestDataZek login = Login("x");
  EXPECT_TRUE(trans.Execute(login)) << trans.ErrorDetail();
  server.Stop();
  // ASSERT rather than EXPECT, so front() is never called on an empty list.
  ASSERT_FALSE(server.HandshakeCertificates().empty());
  EXPECT_NE(server.HandshakeCertificates().front().find("Tarnholm tax client"), std::string::npos);
}

// A .pfx in the older encryption (RC2-40, as older Windows tools write it)
// is found in the certificate folder and offered to the server.
TEST_F(DeclareNet, ALegacyPfxOpens) {
  // Only this certificate is in the folder, packed below into a .pfx.
  const levyra_peers::TServerCert c = ca_.IssueClient("Tarnholm legacy client");
  const fs::path pfx = tmp_.path() / "config" / "certs" / "legacy.pfx";
  const auto openssl = [](const QStringList& args) { return levyra_test::ToolExitCode(QStringLiteral("openssl"), args); };
  const auto q = [](const fs::path& f) { return QString::fromStdString(f.string()); };
  ASSERT_EQ(openssl({QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-legacy"),
                     QStringLiteral("-in"), q(c.CertFile), QStringLiteral("-inkey"), q(c.KeyFile),
                     QStringLiteral("-out"), q(pfx), QStringLiteral("-passout"), QStringLiteral("pass:pfx-pw")}),
            0);
  // the kind of file that OpenSSL 3 opens only with its legacy provider
  ASSERT_NE(openssl({QStringLiteral("pkcs12"), QStringLiteral("-in"), q(pfx), QStringLiteral("-nokeys"),
                     QStringLiteral("-passin"), QStringLiteral("pass:pfx-pw"), QStringLiteral("-out"),
                     q(tmp_.path() / "x.pem")}),
            0);
  // The .pfx is protected with "pfx-pw", and the password is supplied to the certificate lookup
  // through this variable for the rest of the test.
  levyra_test::EnvGuard password("LEVYRA_CERT_PASSWORD", "pfx-pw");
  const auto found = tax::TCertUtil().FindBySubject("Tarnholm");
  ASSERT_TRUE(found);
  // "P12" shows the packed file was taken, since no PEM pair exists in the folder.
  EXPECT_EQ(found->Type, "P12");

  TDeclareServer server(tax::GetDeclareKey(), ServerCert(), ca_.CaFile());
  server.AddTaxpayer(kTaxpayer, "pw");
  tax::TServletNetTransData trans([&] { return server.Address(); });
  tax::TRequestDataZek login = Login("pw");
  ASSERT_TRUE(trans.Execute(login)) << trans.ErrorDetail();
  EXPECT_EQ(trans.Response().GetResultCode(), 1);
  const std::string subject = server.Last().ClientSubject;
  EXPECT_NE(subject.find("Tarnholm legacy client"), std::string::npos) << subject;
}

TEST_F(DeclareNet, UnknownAuthorityAndWrongHostAreRefused) {
  fs::create_directories(tmp_.path() / "stranger");
  // A second authority the client does not know, to show an unknown issuer is refused like a wrong
  // host name.
  levyra_peers::TTestCa stranger(tmp_.path() / "stranger", "Stranger CA");
  for (const auto& cert : {stranger.Issue("s", {"127.0.0.1"}), ca_.Issue("elsewhere", {"tax.example"})}) {
    // No CA file, so the server demands no client certificate; any refusal comes from the client's
    // server checks.
    TDeclareServer server(tax::GetDeclareKey(), cert);
    tax::TServletNetTransData trans([&] { return server.Address(); });
    tax::TRequestDataZek login = Login("x");
    EXPECT_FALSE(trans.Execute(login));
    EXPECT_EQ(trans.ErrorKind(), tax::NET_ERROR_RAISED);
    EXPECT_TRUE(server.Requests().empty());
  }
}

TEST_F(DeclareNet, FaultsAndAddresses) {
  // Without a CA file the server demands no client certificate, which is why ClientSubject is
  // empty below.
  TDeclareServer server(tax::GetDeclareKey(), ServerCert());
  server.AddTaxpayer(kTaxpayer, "pw");
  std::string address = server.Address() + "/";  // one "/" only before ServletInterface.do
  // The lambda captures `address` by reference, so reassigning it later redirects the same
  // transport.
  tax::TServletNetTransData trans([&] { return address; });
  tax::TRequestDataZek login = Login("pw");
  ASSERT_TRUE(trans.Execute(login)) << trans.ErrorDetail();
  EXPECT_EQ(trans.Response().GetResultCode(), 1);
  EXPECT_EQ(server.Last().ClientSubject, "");

  struct Case {
    TDeclareFault fault;
    int kind;
    std::string text;
  };
  // The first two faults are answered messages the transport reads and rejects with kind NONE; the
  // last two fail the exchange itself and are RAISED with the shared exchange text.
  const Case cases[] = {
      {TDeclareFault::ReturnCodeMinus1, tax::NET_ERROR_NONE, "服务器忙"},
      {TDeclareFault::MissingHead, tax::NET_ERROR_NONE, "网上申报反馈格式错误：未找到Head节点"},
      {TDeclareFault::NonHexBody, tax::NET_ERROR_RAISED, tax::kNetExchangeErrorText},
      {TDeclareFault::NotFound, tax::NET_ERROR_RAISED, tax::kNetExchangeErrorText},
  };
  // Login is sent again on every case; each SetFault replaces the previous one.
  for (const Case& c : cases) {
    server.SetFault(c.fault);
    EXPECT_FALSE(trans.Execute(login));
    EXPECT_EQ(trans.ErrorKind(), c.kind);
    EXPECT_EQ(trans.ErrorText(), c.text);
  }
  // Only the last case's detail survives the loop: the NotFound answer's status shows as "(404)".
  EXPECT_NE(trans.ErrorDetail().find("(404)"), std::string::npos) << trans.ErrorDetail();

  // The expected detail shows the servlet path is appended first and the scheme check comes after,
  // with nothing sent.
  address = "ftp://127.0.0.1/x";
  const size_t before = server.Requests().size();
  EXPECT_FALSE(trans.Execute(login));
  EXPECT_EQ(trans.ErrorDetail(), "Invalid url 'ftp://127.0.0.1/x/ServletInterface.do' - only supports 'http' and "
                                 "'https' schemes");
  EXPECT_EQ(server.Requests().size(), before);
}

// Over plain http the login would travel with only the fixed key's
// protection: such an address is refused before anything is sent, even
// where a server would answer.
TEST_F(DeclareNet, APlainHttpAddressIsRefused) {
  TDeclareServer plain(tax::GetDeclareKey());
  plain.AddTaxpayer(kTaxpayer, "pw");
  for (const std::string& address : {plain.Address(), "HTTP://127.0.0.1:" + plain.Address().substr(17)}) {
    SCOPED_TRACE(address);
    tax::TServletNetTransData trans([&] { return address; });
    tax::TRequestDataZek login = Login("pw");
    EXPECT_FALSE(trans.Execute(login));
    EXPECT_EQ(trans.ErrorKind(), tax::NET_ERROR_RAISED);
    EXPECT_EQ(trans.ErrorDetail(), tax::kDeclareHttpsOnlyText);
  }
  EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(DeclareNet, DeclarationPackageTravelsEnciphered) {
  TDeclareServer server(tax::GetDeclareKey(), ServerCert());
  // Makes the server answer type-103 requests with this body, checked below as GetBody.
  server.SetPackage(103, "QID:0001");
  std::string zip("PK\x03\x04", 4);
  // The cast wraps i*7 modulo 256; 7 and 256 share no factor, so every byte value, zero included,
  // appears in the package.
  for (int i = 0; i < 5000; ++i) zip += static_cast<char>(i * 7);
  tax::TServletNetTransData trans([&] { return server.Address(); });
  tax::TRequestDataZek declare(103);
  // The caller enciphers the package to hex with the declare key before it becomes the DATA
  // parameter.
  declare.AddParam("DATA", tax::AesEncryptToHex(zip, tax::GetDeclareKey()));
  ASSERT_TRUE(trans.Execute(declare)) << trans.ErrorDetail();
  EXPECT_EQ(trans.Response().GetBody(), "QID:0001");
  EXPECT_TRUE(server.Last().SignOk);
  // The server deciphered Data back to the exact bytes, so no byte was lost in transit.
  EXPECT_EQ(server.Last().Data, zip);
}

TEST_F(DeclareNet, CertificateFolderChoosesBySubject) {
  AddClientCert("Zeta Tarnholm", "z");
  AddClientCert("Alpha Other", "a");
  const fs::path certs = tmp_.path() / "config" / "certs";
  // A certificate without its key cannot sign in and is passed over.
  fs::copy_file(ca_.IssueClient("Tarnholm keyless").CertFile, certs / "b.pem");
  tax::TCertUtil util;
  EXPECT_EQ(util.Folder(), certs.string());
  const auto found = util.FindBySubject("Tarnholm");
  ASSERT_TRUE(found);
  EXPECT_EQ(fs::path(found->CertFile).filename(), "z.pem");
  EXPECT_EQ(fs::path(found->KeyFile).filename(), "z.key");
  EXPECT_FALSE(util.FindBySubject("tarnholm"));  // case-sensitive
  // A folder that does not exist yields no result rather than an error.
  EXPECT_FALSE(tax::TCertUtil((tmp_.path() / "none").string()).FindBySubject("Tarnholm"));
}

TEST(ServletAddress, OneSlashBeforeTheServlet) {
  EXPECT_EQ(tax::ServletAddress("https://h:8443/vaskel"), "https://h:8443/vaskel/ServletInterface.do");
  // With or without a trailing slash, exactly one "/" joins the base and the servlet name.
  EXPECT_EQ(tax::ServletAddress("https://h:8443/vaskel/"), "https://h:8443/vaskel/ServletInterface.do");
}

TEST(SaveQueryResult, WritesTextAndLineBreak) {
  levyra_test::TempDir tmp;
  const fs::path file = tmp.path() / "result.txt";
  // Longer old content proves the file is truncated, not overwritten in place.
  std::ofstream(file) << "old and longer content";
  ASSERT_TRUE(tax::SaveQueryResult("结果", platform::FromNativePath(file)));
  // Binary read, so the "\r\n" ending is checked byte for byte, without newline translation.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "结果\r\n");
}

}  // namespace
