#include "ui/service_url.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cctype>

#include "console/peer_text.h"
#include "ui/address_text.h"

namespace quorvel {

namespace {

struct UrlForm {
  std::string_view type;
  const char* scheme;
  std::string_view pathKey;  // empty: the URL has no path
};

constexpr std::array<UrlForm, 9> kForms{{
    {"_http._tcp", "http", "path"},
    {"_https._tcp", "https", "path"},
    {"_ipp._tcp", "ipp", "rp"},
    {"_ipps._tcp", "ipps", "rp"},
    {"_ftp._tcp", "ftp", "path"},
    {"_ssh._tcp", "ssh", ""},
    {"_sftp-ssh._tcp", "sftp", ""},
    {"_smb._tcp", "smb", ""},
    {"_rfb._tcp", "vnc", ""},
}};

constexpr std::size_t kMaxHostNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool SameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsLabelCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

// Letters, digits and inner hyphens in labels of 1 to 63 (RFC 1123). A name
// in UTF-8 would be IDNA-encoded on the way out, which no mDNS responder
// answers to: its address is used instead.
bool IsPlainHostName(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostNameLength) return false;
  std::size_t start = 0;
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), IsLabelCharacter)) return false;
    start = dot + 1;
  }
  return true;
}

std::optional<QString> UrlHost(const InstanceEntry& instance) {
  if (IsPlainHostName(instance.host)) return QString::fromLatin1(instance.host.data(), instance.host.size());
  for (const HostAddress& a : instance.addresses) {
    if (IsIPv4Text(a.text)) return QString::fromStdString(a.text);
  }
  for (const HostAddress& a : instance.addresses) {
    if (IsIPv6Text(a.text) && !IsLinkLocalIPv6(a.text)) return u'[' + QString::fromStdString(a.text) + u']';
  }
  return std::nullopt;
}

// The value of the first TXT string with that key; nothing for a key
// without "=" (a boolean attribute) or none at all.
std::optional<std::string> TxtValue(const std::string& record, std::string_view key) {
  for (const std::string& entry : TxtStrings(record)) {
    const std::size_t equals = entry.find('=');
    const std::string_view name = std::string_view(entry).substr(0, equals);
    if (!SameAscii(name, key)) continue;
    if (equals == std::string::npos) return std::nullopt;
    return entry.substr(equals + 1);
  }
  return std::nullopt;
}

bool IsPathCharacter(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

// One leading "/" (a path of "//host" would name another host), every other
// byte percent-encoded unless it is plainly a path character.
QString EncodedPath(std::string_view value) {
  if (value.size() > kMaxUrlPathBytes) value = {};
  const std::size_t start = std::min(value.find_first_not_of('/'), value.size());
  value.remove_prefix(start);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "/";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsPathCharacter(byte)) {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace

std::optional<QUrl> ServiceUrl(std::string_view serviceType, const InstanceEntry& instance) {
  const auto form =
      std::find_if(kForms.begin(), kForms.end(), [&](const UrlForm& f) { return SameAscii(f.type, serviceType); });
  if (form == kForms.end() || instance.port == 0) return std::nullopt;
  const std::optional<QString> host = UrlHost(instance);
  if (!host) return std::nullopt;
  QString text = QLatin1String(form->scheme) + QStringLiteral("://") + *host + u':' + QString::number(instance.port);
  if (!form->pathKey.empty()) text += EncodedPath(TxtValue(instance.text, form->pathKey).value_or(std::string()));
  const QUrl url(text, QUrl::StrictMode);
  // Built from checked parts, the URL holds exactly these; anything else
  // means a part was not what it seemed, and nothing is opened.
  // (An IPv6 address comes back in its shortest form.)
  const bool sameHost = host->startsWith(u'[') ? url.host().contains(u':')
                                               : url.host(QUrl::FullyEncoded).compare(*host, Qt::CaseInsensitive) == 0;
  const bool exact = url.isValid() && url.scheme() == QLatin1String(form->scheme) && url.port() == instance.port &&
                     url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment() && sameHost;
  if (!exact) return std::nullopt;
  return url;
}

}  // namespace quorvel
