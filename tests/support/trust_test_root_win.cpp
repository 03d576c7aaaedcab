// Puts the tests' root certificate into the machine's trusted root store of
// the test prefix, or takes it out again, so that WinINet accepts the tests'
// HTTPS servers exactly as Windows accepts any server whose chain ends there.
//   trust_test_root add|remove ROOT.der
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/test_support.h"

namespace {

struct StoreCloser {
  HCERTSTORE store;
  ~StoreCloser() { ::CertCloseStore(store, 0); }
};

bool Remove(HCERTSTORE store, const std::string& der) {
  PCCERT_CONTEXT wanted = ::CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
  if (wanted == nullptr) return false;
  PCCERT_CONTEXT found = ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                      CERT_FIND_EXISTING, wanted, nullptr);
  ::CertFreeCertificateContext(wanted);
  // Not there is as good as removed.
  return found == nullptr || ::CertDeleteCertificateFromStore(found);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
    std::fprintf(stderr, "usage: trust_test_root add|remove ROOT.der\n");
    return 2;
  }
  const std::string der = ReadFileBytes(argv[2]);
  if (der.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  HCERTSTORE store =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "ROOT");
  if (store == nullptr) {
    std::fprintf(stderr, "cannot open the ROOT store: %lu\n", ::GetLastError());
    return 1;
  }
  StoreCloser closer{store};
  const bool done =
      std::strcmp(argv[1], "add") == 0
          ? ::CertAddEncodedCertificateToStore(
                store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr)
          : Remove(store, der);
  if (!done) std::fprintf(stderr, "%s failed: %lu\n", argv[1], ::GetLastError());
  return done ? 0 : 1;
}
