// The news and update check rules.
#include "update_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace corvalin {

namespace {

// Longest version text kept from a reply. A longer version is cut, so a 250-character version is
// stored as its first 199 characters.
constexpr size_t kVersionLimit = 199;

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Each byte is cast to unsigned char before tolower, because bytes above 127 would otherwise
    // be negative chars, which tolower does not accept. Lengths are checked first, so "4.0" and
    // "4.00" never match.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The version after a keyword; false when the keyword is not in the reply.
bool VersionAfter(const std::string& reply, const char* keyword, std::string* version) {
  // Only the first occurrence counts. For "RELEASE:4.01\r\n" the version is "4.01". Blanks after
  // the colon are kept, so "RELEASE: 4.01" yields " 4.01".
  const size_t at = reply.find(keyword);
  if (at == std::string::npos) return false;
  const size_t start = at + std::char_traits<char>::length(keyword);
  size_t end = reply.find_first_of("\n\r<", start);
  if (end == std::string::npos) end = reply.size();
  *version = reply.substr(start, std::min(end - start, kVersionLimit));
  return true;
}

}  // namespace

bool IsCheckDue(int32_t today, int32_t last, int32_t interval) {
  if (interval < 0) return false;
  // Unsigned subtraction wraps instead of overflowing. With today 10, last 3 and interval 7,
  // elapsed is 7 and no check is due; on day 11 it is 8 and due. With last 12 and today 10 it
  // wraps to 4294967294.
  const uint32_t elapsed = static_cast<uint32_t>(today) - static_cast<uint32_t>(last);
  return elapsed > static_cast<uint32_t>(interval);
}

int32_t DecimalValue(const std::string& text, int32_t fallback) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const long value = std::strtol(begin, &end, 10);
  // end stays at begin when no digits were read, as for an empty text or "abc".
  if (end == begin) return fallback;
  // Where long is wider than 32 bits, "5000000000" is clamped to INT32_MAX here instead of being
  // truncated by the cast.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int ParseVersionReply(const std::string& reply, const std::string& installed, std::string* release,
                      std::string* development) {
  std::string releaseText, developmentText;
  // A reply without "RELEASE:" leaves both outputs untouched. Otherwise both are written before
  // any comparison, even when 0 is returned. Either output pointer may be null.
  if (!VersionAfter(reply, "RELEASE:", &releaseText)) return 0;
  const bool hasDevelopment = VersionAfter(reply, "DEVELOPMENT:", &developmentText);
  if (release) *release = releaseText;
  if (development) *development = developmentText;
  // Example with release "4.00" and development "4.01b": installed "4.01B" gives 0, installed
  // "4.00" gives 2, and installed "3.90" gives 3.
  if (hasDevelopment && EqualNoCase(developmentText, installed)) return 0;
  if (EqualNoCase(releaseText, installed)) return hasDevelopment ? 2 : 0;
  return hasDevelopment ? 3 : 1;
}

std::string EncodeProductName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == ' ') out += "%20";
    else out += c;
  }
  return out;
}

bool HttpStatusText(int status, std::string* text) {
  static const struct {
    int status;
    const char* text;
  } kTexts[] = {
      {400, "Bad Request: the server did not understand the request due to bad syntax of the command sent to the "
            "Veltrane Server."},
      {401, "Not Authorized:  The Username and Password entered is not correct.  Please double check that the "
            "Username and Password match the one you were given when you signed up for the Veltrane service."},
      {403, "Forbidden:  The Username and Password entered is not correct.  Please double check that the Username "
            "and Password match the one you were given when you signed up for the Veltrane service."},
      {404, "Not Found:  The Page being requested does not currently exist on the Server"},
      {405, "Method Not Allowed:  The server does not support this method.  Please contact Brevik Software Technical "
            "Support with this message."},
      {408, "Request Timeout: The Veltrane Server was waiting for a response, but did not receive one quickly "
            "enough.  Please try again."},
      {500, "Internal Server Error: the server encountered something it didn't expect and was unable to complete the "
            "request."},
      {501, "Not Implemented:  The command request sent to the Veltrane server is not supported by this server."},
      {503, "Service Unavailable: The Veltrane server is either temporarily down, or extremely busy, and too busy to "
            "accept connections at this time.  Please try again later."},
  };
  // Linear search of the table. text may be null, and then only the found or not-found answer is
  // given.
  for (const auto& entry : kTexts) {
    if (entry.status == status) {
      if (text) *text = entry.text;
      return true;
    }
  }
  return false;
}

std::string RequestFailureText(int status, const std::string& serverText) {
  // -1 is tested before the table, which has no entry for it.
  if (status == -1) {
    return "<b>Could not Connect to Server.</b><p>Either your Internet Connection is not active or there is a "
           "problem with the Brevik Software News Server.  Please try again later.";
  }
  std::string text;
  if (HttpStatusText(status, &text)) return text;
  // A code without a table entry, such as 502, becomes "Error: Code 502: " followed by serverText.
  return "Error: Code " + std::to_string(status) + ": " + serverText;
}

}  // namespace corvalin
