/*
 * Strips a PEM text down to its base64 body and decodes it, replacing the decoder's FormatError
 * with one that has a fixed message.
 */
#include "core/network/http/security_context.h"

#include "core/utils/encoding.h"
#include "core/utils/errors.h"

namespace yosk::network {

std::string decodePemCertificate(std::string_view pem) {
  std::string body;
  std::size_t pos = 0;
  while (pos <= pem.size()) {
    std::size_t end = pem.find('\n', pos);
    // A last line without a newline ends where the text ends; pos then becomes size() + 1 and the
    // loop stops.
    if (end == std::string_view::npos) end = pem.size();
    std::string_view line = pem.substr(pos, end - pos);
    const bool armour = line.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos ||
                        line.find("-----END CERTIFICATE-----") != std::string_view::npos;
    if (!armour) {
      for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') body += c;
      }
    }
    pos = end + 1;
  }
  if (body.empty()) throw FormatError("empty certificate");
  try {
    return utils::base64Decode(body);
  } catch (const FormatError&) {
    throw FormatError("Invalid certificate encoding");
  }
}

}  // namespace yosk::network
