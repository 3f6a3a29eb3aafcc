// Beaming a file to another device with the OBEX object push: CONNECT, a PUT with the object's name, PUTs
// of 1,024 body bytes and a final PUT with the rest (End of Body). No DISCONNECT: closing the link ends
// the session.
//
// The infrared link and the user's view of a transfer are seams: InfraredLink (socket_link.h has the
// device's implementation over a folder of local sockets; tests script one) and BeamView (the wait
// cursor, the small "Connecting..." window, questions and messages). No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine_context.h"

namespace corvalin::handheld {

// The device's infrared sockets. Errors are numbers as the system gives them (LastError).
class InfraredLink {
 public:
  virtual ~InfraredLink() = default;
  // Starts the socket library: 0, else an error number.
  virtual int Startup() = 0;
  virtual void Cleanup() = 0;
  // Opens the stream socket: true, else false with LastError.
  virtual bool Open() = 0;
  // One device query: the names of the devices in range (possibly none); false when the query failed.
  virtual bool Discover(std::vector<std::string>* devices) = 0;
  // The device's selector of class "OBEX", attribute "IrDA:TinyTP:LsapSel"; false when the query failed.
  virtual bool QueryObexSelector(const std::string& device, int* selector) = 0;
  // Connects to the device's service ("LSAP-SEL<n>").
  virtual bool Connect(const std::string& device, const std::string& service) = 0;
  // Sends all bytes; false on failure.
  virtual bool Send(const uint8_t* data, size_t size) = 0;
  // Receives up to `capacity` bytes: their count, 0 or less on failure (the peer closed, an error).
  virtual int Receive(uint8_t* data, size_t capacity) = 0;
  virtual void Close() = 0;
  virtual int LastError() const = 0;
  // The pause between two tries of discovery or connecting (200 ms on the device).
  virtual void Pause(int milliseconds) = 0;
};

// What the user sees of a transfer. Texts are UTF-8.
class BeamView {
 public:
  virtual ~BeamView() = default;
  virtual void WaitCursor(bool on) = 0;
  // The small status window: shown with a text, hidden, destroyed.
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void HideStatus() = 0;
  virtual void DestroyStatus() = 0;
  virtual bool Ask(const std::string& caption, const std::string& text) = 0;
  virtual void Message(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
};

// The packets of the exchange (lengths big-endian, each counting its whole packet).
std::vector<uint8_t> ObexConnectPacket();
// The PUT with the name: the name (UTF-8) in UTF-16 big-endian with its terminating zero character.
std::vector<uint8_t> ObexNamePacket(const std::string& name);
// A packet (or answer) of the code `code` holding one text header `header` (UTF-8 `text` in UTF-16
// big-endian with its terminating zero character).
std::vector<uint8_t> ObexTextPacket(uint8_t code, uint8_t header, const std::string& text);
// The UTF-8 text of a text header's value (UTF-16 big-endian, up to its zero character).
std::string Utf8OfObexText(const uint8_t* data, size_t size);
// A receiver's refusal: the code and the Description header (0x05) that says why.
inline constexpr uint8_t kObexDescriptionHeader = 0x05;
// The Description text of an answer's headers (the bytes after its 3-byte head), or "" when it has none.
std::string ObexDescriptionOf(const uint8_t* headers, size_t size);
// The 6 bytes before the data of a PUT with Body (final = false) or the final PUT with End of Body
// (opcode and length, the header's id and length).
inline constexpr size_t kObexBodyHead = 6;
void ObexBodyHead(uint8_t* head, size_t size, bool final);

inline constexpr size_t kObexChunk = 1024;
inline constexpr uint8_t kObexSuccess = 0xA0;
inline constexpr uint8_t kObexContinue = 0x90;

// BeamFileByObex: sends the file at `localPath` as the object `remoteName`. Results are shown through
// the view; true when the object was delivered ("Database successfully sent."). A receiver that refuses
// the object and says why (a Description header) has its reason shown: "The receiving device refused
// the beam: <reason>" (caption "Beam").
bool BeamFileByObex(InfraredLink& link, BeamView& view, const std::string& localPath, const std::string& remoteName);

}  // namespace corvalin::handheld
