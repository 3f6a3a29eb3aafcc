/*
 * Builds OBEX packets and runs one OBEX PUT of a file over an InfraredLink. The packet helpers
 * encode a fixed CONNECT, a Name header as big-endian UTF-16, and the head of each Body or
 * End-of-Body PUT; Utf8OfObexText and ObexDescriptionOf read back the Description header of a
 * refusal. BeamFileByObex drives the link in a fixed order: Startup, Open, Discover with retries,
 * the user's question, QueryObexSelector and Connect with retries. It then exchanges CONNECT, the
 * name PUT and the file's chunks, each packet waiting for its answer before the next goes out.
 * Every failure after Open closes the link, calls Cleanup and destroys the status label; all of
 * them except the user's refusal show a message.
 */
#include "obex_beam.h"

#include <algorithm>
#include <cstdio>

#include "file_system.h"

namespace corvalin::handheld {

namespace {

// At most 11 attempts each for discovery and for connecting, with a 200 ms pause before every
// attempt but the first: at most 10 pauses, 2 seconds in all.
constexpr int kTries = 11;
constexpr int kPauseMs = 200;

// Writes only the low 16 bits, big-endian: 0x10005 gives 00 05.
void PutBig16(std::vector<uint8_t>& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Texts longer than 127 characters are cut.
std::string WithNumber(const char* format, int number) {
  char text[128];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

// UTF-8 to UTF-16 code units (a malformed sequence becomes U+FFFD).
std::u16string Utf16Of(const std::string& text) {
  std::u16string out;
  // The lead byte sets the length n: 110xxxxx -> 2, 1110xxxx -> 3, 11110xxx -> 4. A stray
  // continuation byte or an 11111xxx byte keeps n = 1 and yields U+FFFD.
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    uint32_t code = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0) {
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4;
    }
    if (n > 1) {
      // A sequence cut short by the end of the text yields a single U+FFFD for all its remaining
      // bytes.
      if (i + n > text.size()) {
        n = text.size() - i;
      } else {
        // 0x7F >> n keeps the lead byte's payload bits (n=2: 0x1F, 3: 0x0F, 4: 0x07). Example: C3
        // A9 gives 0x03 << 6 | 0x29 = 0xE9.
        code = c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
          const uint8_t d = static_cast<uint8_t>(text[i + k]);
          if ((d & 0xC0) != 0x80) {
            code = 0xFFFD;
            // The sequence ends before the foreign byte, which is then decoded again as a lead
            // byte.
            n = k;
            break;
          }
          code = code << 6 | (d & 0x3F);
        }
      }
    }
    i += n;
    // A code point above U+FFFF becomes a surrogate pair: U+1F600 -> 0xF600 -> D83D DE00.
    if (code >= 0x10000 && code <= 0x10FFFF) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      // A value above 0x10FFFF, which a 4-byte lead of F5 to F7 can give, becomes U+FFFD.
      out.push_back(static_cast<char16_t>(code > 0xFFFF ? 0xFFFD : code));
    }
  }
  return out;
}

}  // namespace

// Opcode 0x80, packet length 7, OBEX version 1.0 (0x10), flags 0, largest packet 0x0800 = 2048
// bytes.
std::vector<uint8_t> ObexConnectPacket() { return {0x80, 0x00, 0x07, 0x10, 0x00, 0x08, 0x00}; }

// Layout: opcode, u16 packet length, header id, u16 header length, then the text as UTF-16BE with
// a null unit. For "Ab": n = 6, header length 9, packet length 12.
std::vector<uint8_t> ObexTextPacket(uint8_t code, uint8_t header, const std::string& text) {
  const std::u16string wide = Utf16Of(text);
  const size_t n = (wide.size() + 1) * 2;
  std::vector<uint8_t> out{code};
  PutBig16(out, 6 + n);
  out.push_back(header);
  PutBig16(out, 3 + n);
  for (char16_t c : wide) PutBig16(out, c);
  PutBig16(out, 0);
  return out;
}

// A PUT without the final bit (0x02) carrying a Name header (0x01); the sender expects Continue in
// answer to it.
std::vector<uint8_t> ObexNamePacket(const std::string& name) { return ObexTextPacket(0x02, 0x01, name); }

// Reads big-endian units up to the first null unit or the end, dropping an odd last byte. A high
// surrogate followed by a low one joins into one code point; any other surrogate becomes U+FFFD.
std::string Utf8OfObexText(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint32_t c = static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < size) {
      const uint32_t low = static_cast<uint32_t>(data[i + 2] << 8 | data[i + 3]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ObexDescriptionOf(const uint8_t* headers, size_t size) {
  for (size_t at = 0; at < size;) {
    const uint8_t id = headers[at];
    size_t length = 0;
    // The top two bits of the id set the header's shape: 0 and 1 carry a u16 length that counts
    // the 3-byte head, 2 is a 1-byte value (2 bytes in all), and 3 a 4-byte value (5 in all).
    switch (id >> 6) {
      case 0:
      case 1:
        if (at + 3 > size) return "";
        length = static_cast<size_t>(headers[at + 1] << 8 | headers[at + 2]);
        // A length below 3 or one running past `size` ends the search with "".
        if (length < 3 || at + length > size) return "";
        if (id == kObexDescriptionHeader) return Utf8OfObexText(headers + at + 3, length - 3);
        break;
      case 2: length = 2; break;
      default: length = 5; break;
    }
    at += length;
  }
  return "";
}

// Fills six head bytes: PUT (0x02) or final PUT (0x82) with packet length kObexBodyHead + size,
// then Body (0x48) or End-of-Body (0x49) with header length 3 + size.
void ObexBodyHead(uint8_t* head, size_t size, bool final) {
  head[0] = final ? 0x82 : 0x02;
  head[1] = static_cast<uint8_t>((kObexBodyHead + size) >> 8);
  head[2] = static_cast<uint8_t>(kObexBodyHead + size);
  head[3] = final ? 0x49 : 0x48;
  head[4] = static_cast<uint8_t>((3 + size) >> 8);
  head[5] = static_cast<uint8_t>(3 + size);
}

bool BeamFileByObex(InfraredLink& link, BeamView& view, const std::string& localPath, const std::string& remoteName) {
  // A Startup failure returns before Open, with neither Close nor Cleanup.
  if (const int error = link.Startup(); error != 0) {
    view.Message("Error", WithNumber("WSAStartup failed. Error: %d", error), MessageIcon::Error);
    return false;
  }
  if (!link.Open()) {
    view.Message("Error", WithNumber("socket failed. Error: %d", link.LastError()), MessageIcon::Error);
    link.Cleanup();
    return false;
  }
  // Ends a failed step: everything closed, then the step's message.
  auto fail = [&](const std::string& text) {
    link.Close();
    link.Cleanup();
    view.Message("Error", text, MessageIcon::Error);
    return false;
  };
  view.WaitCursor(true);
  view.ShowStatus("Connecting...");
  std::vector<std::string> devices;
  // A search that finds nothing is retried, but a Discover call that fails ends the beam at once.
  for (int attempt = 0; attempt < kTries && devices.empty(); ++attempt) {
    if (attempt > 0) link.Pause(kPauseMs);
    if (!link.Discover(&devices)) {
      view.WaitCursor(false);
      view.DestroyStatus();
      return fail(WithNumber("getsockopt failed. Error: %d", link.LastError()));
    }
  }
  if (devices.empty()) {
    view.WaitCursor(false);
    view.DestroyStatus();
    return fail(WithNumber("Device discovery failed. Error: %d", link.LastError()));
  }
  // Hidden rather than destroyed while the question is up; "Sending Data..." reuses the same
  // label.
  view.HideStatus();
  view.WaitCursor(false);
  if (!view.Ask("Message", "Preparing to send database " + remoteName +
                               ". Please make sure the receiving device is aligned and ready to receive via "
                               "infrared")) {
    link.Close();
    link.Cleanup();
    view.DestroyStatus();
    return false;
  }
  view.ShowStatus("Sending Data...");
  view.WaitCursor(true);
  int selector = 0;
  // Only the first device found is used.
  if (!link.QueryObexSelector(devices.front(), &selector)) {
    view.DestroyStatus();
    view.WaitCursor(false);
    return fail(WithNumber("getsockopt failed. Error: %d", link.LastError()));
  }
  // Selector 3 gives the service name "LSAP-SEL3".
  const std::string service = WithNumber("LSAP-SEL%d", selector);
  bool connected = false;
  for (int attempt = 0; attempt < kTries && !connected; ++attempt) {
    if (attempt > 0) link.Pause(kPauseMs);
    connected = link.Connect(devices.front(), service);
  }
  if (!connected) {
    view.DestroyStatus();
    view.WaitCursor(false);
    return fail(WithNumber("connect failed. Error: %d", link.LastError()));
  }
  view.WaitCursor(false);

  // From here a failure closes the file, the socket and the library, destroys the window and shows its
  // message.
  auto failSending = [&](const char* format) {
    view.DestroyStatus();
    return fail(WithNumber(format, link.LastError()));
  };
  // Receives `size` bytes of the answer, however the link cuts them.
  auto receiveAll = [&](uint8_t* data, size_t size) {
    while (size > 0) {
      const int got = link.Receive(data, size);
      if (got <= 0) return false;
      data += got;
      size -= static_cast<size_t>(got);
    }
    return true;
  };
  // One packet out (one send), its answer in: the 3-byte head (the code and the answer's length), then,
  // when the code is the one expected, whatever the answer carries after it, taken whole so that it
  // never reads as the next answer.
  // An answer with another code is a refusal: when it says why (a Description header in its first 256
  // bytes), the reason is kept for the user.
  std::string refusal;
  // Result: 0 when the answer carries `expected`, 1 when sending failed, 2 for a failed or cut
  // receive or a refusal without a reason, and 3 for a refusal whose Description was kept in
  // `refusal`.
  auto exchange = [&](const uint8_t* packet, size_t size, uint8_t expected) -> int {
    if (!link.Send(packet, size)) return 1;
    uint8_t answer[256];
    if (!receiveAll(answer, 3)) return 2;
    // The length counts the 3-byte head, so 0x0003 means nothing follows it.
    const size_t length = static_cast<size_t>(answer[1] << 8 | answer[2]);
    if (answer[0] != expected) {
      // At most 253 bytes of a refusal are read; anything after them stays unread because the
      // transfer ends here.
      const size_t n = length > 3 ? std::min(length - 3, sizeof answer - 3) : 0;
      if (n > 0 && receiveAll(answer + 3, n)) refusal = ObexDescriptionOf(answer + 3, n);
      return refusal.empty() ? 2 : 3;
    }
    // Extra bytes are read in pieces of at most 253: a length of 600 reads 253, 253, then 91.
    for (size_t rest = length; rest > 3;) {
      const size_t n = std::min(rest - 3, sizeof answer - 3);
      if (!receiveAll(answer + 3, n)) return 2;
      rest -= n;
    }
    return 0;
  };
  auto exchangePacket = [&](const std::vector<uint8_t>& packet, uint8_t expected) {
    return exchange(packet.data(), packet.size(), expected);
  };
  auto failExchange = [&](int step) {
    if (step == 3) {
      view.DestroyStatus();
      link.Close();
      link.Cleanup();
      view.Message("Beam", "The receiving device refused the beam: " + refusal, MessageIcon::Warning);
      return false;
    }
    return failSending(step == 1 ? "send failed. Error: %d" : "recv failed. Error: %d");
  };
  // CONNECT must be answered with Success, and the name PUT with Continue.
  if (const int step = exchangePacket(ObexConnectPacket(), kObexSuccess)) return failExchange(step);
  if (const int step = exchangePacket(ObexNamePacket(remoteName), kObexContinue)) return failExchange(step);

  std::unique_ptr<ReadableFile> file;
  // The file is opened only once the connection stands; a nonzero result or a null file both fail.
  if (EngineFiles().OpenForReading(localPath, &file) != 0 || !file) {
    view.DestroyStatus();
    return fail("The file to send could not be opened: " + localPath);
  }
  // The file is read in blocks of 64 chunks and sent a chunk at a time, each packet made in one buffer
  // and sent with one send.
  std::vector<uint8_t> block(64 * kObexChunk), packet(kObexBodyHead + kObexChunk);
  size_t blockSize = 0, blockAt = 0;
  uint64_t fileAt = 0;
  for (;;) {
    // A new block is read once the old one is used up; a read that returns 0 bytes marks the end
    // of the file.
    if (blockAt == blockSize) {
      blockAt = 0;
      if (file->Read(fileAt, block.data(), block.size(), &blockSize) != 0) {
        file.reset();
        view.DestroyStatus();
        return fail("The file to send could not be read: " + localPath);
      }
      fileAt += blockSize;
    }
    // A full chunk goes as a PUT with Body; a shorter one (also none, at the end of the file) as the
    // final PUT.
    const size_t n = std::min(kObexChunk, blockSize - blockAt);
    // A file that is an exact number of chunks ends with an empty final PUT: two full chunks go as
    // PUTs, the next read gives 0 bytes, and n = 0 is sent as final.
    const bool final = n < kObexChunk;
    ObexBodyHead(packet.data(), n, final);
    std::copy_n(block.data() + blockAt, n, packet.data() + kObexBodyHead);
    blockAt += n;
    // Every full chunk must be answered with Continue, and the final one with Success.
    if (const int step = exchange(packet.data(), kObexBodyHead + n, final ? kObexSuccess : kObexContinue)) {
      file.reset();
      return failExchange(step);
    }
    if (final) break;
  }
  file.reset();
  link.Close();
  link.Cleanup();
  view.DestroyStatus();
  view.Message("Beam", "Database successfully sent.", MessageIcon::Information);
  return true;
}

}  // namespace corvalin::handheld
