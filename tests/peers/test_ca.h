#pragma once
// A certificate authority of the tests' own, made fresh in a folder: it
// issues server certificates for the loopback servers, and a client that
// trusts its certificate (CaFile) checks them like any other.

#include <filesystem>
#include <string>
#include <vector>

namespace levyra_peers {

struct TServerCert {
  std::filesystem::path CertFile;  // PEM
  std::filesystem::path KeyFile;   // PEM, unencrypted
};

class TTestCa {
 public:
  // Writes the authority's certificate (ca.pem) and key into folder. Two
  // authorities of one test need names of their own: a client looks for an
  // issuer by its name.
  explicit TTestCa(std::filesystem::path folder, const std::string& name = "Levyra test CA");

  const std::filesystem::path& CaFile() const { return FCaFile; }

  // A server certificate for the names ("localhost", "127.0.0.1": an IP
  // address becomes an IP entry), valid from validFrom to validUntil seconds
  // from now (negative: in the past). Files are named after `name`.
  TServerCert Issue(const std::string& name, const std::vector<std::string>& hosts, long validFrom = -3600,
                    long validUntil = 86400) const;
  // A client certificate whose subject is CN=name, for servers that ask
  // for one.
  TServerCert IssueClient(const std::string& name) const;

 private:
  TServerCert IssueFor(const std::string& name, const std::vector<std::string>& hosts, long validFrom,
                       long validUntil, const char* usage) const;
  std::filesystem::path FFolder;
  std::filesystem::path FCaFile;
  std::filesystem::path FCaKeyFile;
};

}  // namespace levyra_peers
