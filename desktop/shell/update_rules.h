// The rules of the news and update checks that need no window: when an automatic check is due, how a
// version reply reads, how a product name goes into the query, and the texts for failed requests.
// Standard library only.
#pragma once

#include <cstdint>
#include <string>

namespace corvalin {

// Whether an automatic check is due on day `today` (day numbers since 1 January 1904) after the last
// check on day `last`, every `interval` days: never for -1 (or any other negative interval); otherwise
// when today - last, taken as an unsigned 32-bit number, is greater than the interval (so a last day
// after today makes it due).
bool IsCheckDue(int32_t today, int32_t last, int32_t interval);

// A decimal text of the registry as the checks read it (leading blanks, a sign and digits; anything
// else ends it; no digits give `fallback`).
int32_t DecimalValue(const std::string& text, int32_t fallback);

// ParseVersionReply: the reply holds "RELEASE:" and perhaps "DEVELOPMENT:", each followed by a version
// that runs to the first line feed, carriage return, "<" or the end (at most 199 characters kept).
// Compared with the installed version without regard to letter case:
//   0 nothing newer (no "RELEASE:", the development version is installed, or the release is installed
//     and there is no development version);
//   1 a newer release; 2 a newer development version (the release is installed); 3 both.
int ParseVersionReply(const std::string& reply, const std::string& installed, std::string* release,
                      std::string* development);

// EncodeProductName: every blank written as "%20"; no other character is changed.
std::string EncodeProductName(const std::string& name);

// HttpStatusText: the explanation of the status codes 400, 401, 403, 404, 405, 408, 500, 501 and 503
// (true), false for any other.
bool HttpStatusText(int status, std::string* text);

// The text of a failed request: the connection text for status -1 (no response), the status text of
// HttpStatusText, else "Error: Code %d: %s" with the server's status text. HTML.
std::string RequestFailureText(int status, const std::string& serverText);

}  // namespace corvalin
