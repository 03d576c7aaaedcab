#include "shell/dll_checks_win.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <objidl.h>
#include <gdiplus.h>
#include <wininet.h>

#include <cstring>
#include <memory>

#include "common/delay_load_win.h"
#include "toolkit/render.h"
#include "update/transfer/http_request.h"
#include "update/trust/ecdsa_p256.h"
#include "update/trust/manifest_signature.h"

namespace shell {

namespace {

std::string FromHex(const char* hex) {
  std::string bytes;
  for (; hex[0] && hex[1]; hex += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
  }
  return bytes;
}

// The session every request opens first; no request is sent.
std::string CheckWininet() {
  if (!delay_load::Bind(wininet_imports)) return "not bound";
  const update::UniqueInternetHandle session(
      ::InternetOpenA(update::kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  return session ? "" : "no session";
}

// RFC 6979, A.2.5: a P-256 key and its SHA-256 signature of "sample".
std::string CheckBcrypt() {
  const auto key = update::ParsePublisherKey(
      "0460FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
      "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
  const std::string signature = FromHex(
      "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
      "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
  if (!key) return "no key";
  return update::VerifyEcdsaP256Sha256(*key, "sample", signature) ? "" : "signature refused";
}

std::string CheckComdlg32() {
  if (!delay_load::Bind(comdlg32_imports)) return "not bound";
  return ::CommDlgExtendedError() == 0 ? "" : "an error before any dialog";
}

std::string CheckShell32() {
  if (!delay_load::Bind(shell32_imports)) return "not bound";
  int count = 0;
  HLOCAL arguments = ::CommandLineToArgvW(L"updater.exe --one \"two words\"", &count);
  if (!arguments) return "no arguments";
  ::LocalFree(arguments);
  return count == 3 ? "" : "split into " + std::to_string(count);
}

// A 2 x 1 BMP, a format only GDI+ decodes here.
std::string TwoPixelBitmap() {
  const unsigned char bmp[] = {
      'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54,  0,   0, 0,         // file header
      40,  0,   0,  0, 2, 0, 0, 0, 1, 0, 0,   0,   1, 0, 24, 0,  // info header: 2 x 1, 24 bits
      0,   0,   0,  0, 8, 0, 0, 0, 0, 0, 0,   0,   0, 0, 0,  0,
      0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0,  0};  // red, blue, row padding
  return std::string(reinterpret_cast<const char*>(bmp), sizeof bmp);
}

std::string CheckShlwapi() {
  if (!delay_load::Bind(shlwapi_imports)) return "not bound";
  const std::string bytes = TwoPixelBitmap();
  IStream* stream = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                        static_cast<UINT>(bytes.size()));
  if (!stream) return "no stream";
  ULARGE_INTEGER size = {};
  const HRESULT asked = ::IStream_Size(stream, &size);
  stream->Release();
  return SUCCEEDED(asked) && size.QuadPart == bytes.size() ? "" : "the stream has the wrong size";
}

std::string CheckGdiplus() {
  if (!toolkit::StartGdiplus()) return "GDI+ did not start";
  const std::string bytes = TwoPixelBitmap();
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!memory) return "no memory";
  std::memcpy(::GlobalLock(memory), bytes.data(), bytes.size());
  ::GlobalUnlock(memory);
  IStream* stream = nullptr;
  if (FAILED(::CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    ::GlobalFree(memory);
    return "no stream";
  }
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(stream));
  stream->Release();
  if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok) return "the bitmap did not decode";
  Gdiplus::Color left;
  bitmap->GetPixel(0, 0, &left);
  if (bitmap->GetWidth() != 2 || bitmap->GetHeight() != 1 || left.GetValue() != 0xFFFF0000) {
    return "decoded wrongly";
  }
  return "";
}

}  // namespace

const std::vector<DllCheck>& DelayLoadedDllChecks() {
  static const std::vector<DllCheck> checks = {
      {"wininet", CheckWininet}, {"bcrypt", CheckBcrypt},   {"comdlg32", CheckComdlg32},
      {"shell32", CheckShell32}, {"shlwapi", CheckShlwapi}, {"gdiplus", CheckGdiplus}};
  return checks;
}

}  // namespace shell
