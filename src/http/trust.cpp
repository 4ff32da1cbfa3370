#include "http/trust.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace quorvandel::http {

namespace {

namespace fs = std::filesystem;

void appendFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string text(std::istreambuf_iterator<char>(in), {});
  appendCertificates(text, out);
}

// Each file once, though hash links and the names they point to list it twice.
void appendDirectory(const fs::path& dir, std::set<fs::path>& seen, std::string& out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (!it->is_regular_file(ignored)) continue;
    fs::path real = fs::canonical(it->path(), ignored);
    if (!ignored && seen.insert(real).second) appendFile(real, out);
  }
}

}  // namespace

void appendCertificates(std::string_view text, std::string& out) {
  static constexpr std::string_view kBegin = "-----BEGIN ";
  for (std::size_t at = text.find(kBegin); at != std::string_view::npos;
       at = text.find(kBegin, at + 1)) {
    std::string_view rest = text.substr(at + kBegin.size());
    std::string_view label;
    for (std::string_view l : {"CERTIFICATE-----", "TRUSTED CERTIFICATE-----"})
      if (rest.starts_with(l)) label = l;
    if (label.empty()) continue;
    std::string end = "-----END " + std::string(label);
    std::size_t stop = text.find(end, at);
    if (stop == std::string_view::npos) return;
    out.append(text.substr(at, stop + end.size() - at)).append("\n");
    at = stop;
  }
}

TrustRoots trustRoots(std::string_view certFile, std::string_view certDirs,
                      std::string_view systemBundle) {
  TrustRoots roots;
  if (certFile.empty() && certDirs.empty()) return roots;
  roots.systemDefaults = false;
  roots.systemDirectories = certDirs.empty();
  appendFile(certFile.empty() ? systemBundle : certFile, roots.pem);
  std::set<fs::path> seen;
  while (!certDirs.empty()) {
    std::size_t colon = certDirs.find(':');
    if (colon > 0) appendDirectory(certDirs.substr(0, colon), seen, roots.pem);
    certDirs = colon == std::string_view::npos ? "" : certDirs.substr(colon + 1);
  }
  return roots;
}

}  // namespace quorvandel::http
