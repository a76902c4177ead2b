#include "Secrets.h"

#include <openssl/evp.h>

#include <cctype>

#include "Hex.h"

namespace doc {

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Replaces what value holds from begin to end, when it holds anything.
void Mask(std::string& value, std::size_t begin, std::size_t end) {
  if (end > begin) value.replace(begin, end - begin, kMask);
}

// "scheme://user:password@host...".
void MaskUrl(std::string& value, std::size_t scheme) {
  const std::size_t start = scheme + 3;
  const std::size_t at = value.find('@', start);
  const std::size_t slash = value.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at))
    return;
  const std::size_t colon = value.find(':', start);
  if (colon < at) Mask(value, colon + 1, at);
}

// "Password=...;" and "Pwd=..." in a list of keys and values, and
// "password=..." in a query string: each key follows the start, a ';', a
// '?' or a '&', blanks around it, and its value runs to the next ';' or
// '&'.
void MaskKeys(std::string& value) {
  for (std::size_t equals = value.find('='); equals != std::string::npos;
       equals = value.find('=', equals + 1)) {
    const std::size_t separator = value.find_last_of(";?&", equals);
    std::size_t first = separator == std::string::npos ? 0 : separator + 1,
                last = equals;
    while (first < last && value[first] == ' ') ++first;
    while (last > first && value[last - 1] == ' ') --last;
    const std::string_view name(value.data() + first, last - first);
    if (!SameLetters(name, "password") && !SameLetters(name, "pwd")) continue;
    std::size_t end = value.find_first_of(";&", equals + 1);
    if (end == std::string::npos) end = value.size();
    Mask(value, equals + 1, end);
  }
}

// "user/password@database", the user without a blank, '=', ':' or '@'.
void MaskUserPassword(std::string& value) {
  const std::size_t slash = value.find('/');
  if (slash == 0 || slash == std::string::npos ||
      value.find_first_of(" =:@;", 0) < slash)
    return;
  const std::size_t at = value.find('@', slash + 1);
  if (at != std::string::npos) Mask(value, slash + 1, at);
}

// The first six hexadecimal digits of the SHA-256 of text.
std::string ShortDigest(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex =
      vantrel::Hex(std::string_view(reinterpret_cast<const char*>(digest), 3));
  for (char& c : hex) c = static_cast<char>(std::tolower(c));
  return hex;
}

}  // namespace

std::string MaskSecrets(std::string_view value) {
  std::string masked(value);
  const std::size_t scheme = masked.find("://");
  if (scheme != std::string::npos)
    MaskUrl(masked, scheme);
  else
    MaskUserPassword(masked);
  MaskKeys(masked);
  return masked;
}

std::pair<std::string, std::string> MaskedChange(std::string_view from,
                                                 std::string_view to) {
  std::pair<std::string, std::string> masked{MaskSecrets(from),
                                             MaskSecrets(to)};
  if (masked.first == masked.second && from != to) {
    masked.first += " #" + ShortDigest(from);
    masked.second += " #" + ShortDigest(to);
  }
  return masked;
}

}  // namespace doc
