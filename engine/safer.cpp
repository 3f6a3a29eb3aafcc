// SAFER: eight byte lanes mixed by the exponent and logarithm tables of 45 modulo 257, subkeys added by
// exclusive or and by byte addition, and three layers of the pseudo-Hadamard transform per round; and the
// 64-bit cipher feedback mode over it.
#include "safer.h"

#include <array>
#include <cstring>

namespace corvalin {

namespace {

// Built once: exp[i] is 45 to the power i modulo 257 and log is its inverse, so decryption undoes
// a lane's exp with log and the reverse. Both tables hold the same convention for 256, so log[0]
// becomes 128 (i = 128 gives exp 0).
struct SaferTables {
  std::array<uint8_t, 256> exp{};
  std::array<uint8_t, 256> log{};
  SaferTables() {
    unsigned v = 1;
    for (int i = 0; i < 256; ++i) {
      exp[i] = static_cast<uint8_t>(v & 0xFF);  // 45^128 mod 257 = 256 is stored as 0
      log[exp[i]] = static_cast<uint8_t>(i);
      // v stays below 257, so v * 45 never overflows an unsigned.
      v = (v * 45) % 257;
    }
  }
};

// A function-local static, so the tables are built on the first call, and C++ makes that first
// construction happen once even when threads race.
const SaferTables& Tables() {
  static const SaferTables tables;
  return tables;
}

// Called with n of 5 and 6 only; for example Rotl(0x81, 5) is 0x20 | 0x10 = 0x30.
inline uint8_t Rotl(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

// Two-point transform modulo 256, y becomes x + y and x becomes 2x + y: x = 3, y = 5 gives y = 8,
// x = 11; InversePht(11, 8) gives back 3 and 5.
inline void Pht(uint8_t& x, uint8_t& y) {
  y = static_cast<uint8_t>(y + x);
  x = static_cast<uint8_t>(x + y);
}

inline void InversePht(uint8_t& x, uint8_t& y) {
  x = static_cast<uint8_t>(x - y);
  y = static_cast<uint8_t>(y - x);
}

// Clamped so that a stored count above 13 cannot walk the block functions past the
// kSaferExpandedKeySize bytes of subkeys.
int RoundsOf(const uint8_t* expanded) {
  int rounds = expanded[0];
  return rounds > kSaferMaxRounds ? kSaferMaxRounds : rounds;
}

}  // namespace

// A 10-character password gives its 10 bytes, a blank, then its first 5 characters again, which
// fill the 16.
void SaferKeyFromPassword(uint8_t key[kSaferUserKeySize], const char* password) {
  const char* p = password ? password : "";
  size_t len = std::strlen(p);
  int n = 0;
  while (n < kSaferUserKeySize) {
    for (size_t i = 0; i < len && n < kSaferUserKeySize; ++i) key[n++] = static_cast<uint8_t>(p[i]);
    if (n < kSaferUserKeySize) key[n++] = ' ';
  }
}

// ka and kb hold the two halves (the first rotated left by 5) plus a ninth byte, the exclusive or
// of all eight. The output is 1 + 8 + 16 x rounds bytes, 217 for 13 rounds. The first subkey is
// userKey2 as given. Each round rotates all nine bytes of both registers by 6, then takes one
// subkey from ka and one from kb, each byte plus a bias read through exp twice.
void SaferExpandUserKey(const uint8_t userKey1[kSaferBlockSize], const uint8_t userKey2[kSaferBlockSize],
                        int rounds, bool strengthened, uint8_t expanded[kSaferExpandedKeySize]) {
  const SaferTables& t = Tables();
  if (rounds > kSaferMaxRounds) rounds = kSaferMaxRounds;
  if (rounds < 0) rounds = 0;
  uint8_t ka[kSaferBlockSize + 1];
  uint8_t kb[kSaferBlockSize + 1];
  ka[kSaferBlockSize] = 0;
  kb[kSaferBlockSize] = 0;
  int out = 0;
  expanded[out++] = static_cast<uint8_t>(rounds);
  for (int j = 0; j < kSaferBlockSize; ++j) {
    ka[j] = Rotl(userKey1[j], 5);
    ka[kSaferBlockSize] ^= ka[j];
    kb[j] = userKey2[j];
    kb[kSaferBlockSize] ^= kb[j];
    expanded[out++] = userKey2[j];
  }
  for (int i = 1; i <= rounds; ++i) {
    for (int j = 0; j < kSaferBlockSize + 1; ++j) {
      ka[j] = Rotl(ka[j], 6);
      kb[j] = Rotl(kb[j], 6);
    }
    for (int j = 0; j < kSaferBlockSize; ++j) {
      // With the SK schedule the bytes taken shift with the round and include the ninth: round 1
      // takes ka[1] through ka[8]. The bias index peaks at 18 x 13 + 7 + 10 = 251, inside the
      // table.
      uint8_t k = strengthened ? ka[(j + 2 * i - 1) % (kSaferBlockSize + 1)] : ka[j];
      expanded[out++] = static_cast<uint8_t>(k + t.exp[t.exp[18 * i + j + 1]]);
    }
    for (int j = 0; j < kSaferBlockSize; ++j) {
      uint8_t k = strengthened ? kb[(j + 2 * i) % (kSaferBlockSize + 1)] : kb[j];
      expanded[out++] = static_cast<uint8_t>(k + t.exp[t.exp[18 * i + j + 10]]);
    }
  }
  SecureZero(ka, sizeof ka);
  SecureZero(kb, sizeof kb);
}

void SaferExpandKey(const uint8_t key[kSaferUserKeySize], uint8_t expanded[kSaferExpandedKeySize]) {
  SaferExpandUserKey(key, key + kSaferBlockSize, kSaferRounds, true, expanded);
}

// All eight bytes are read into locals first, which lets in and out share a buffer. Each round
// uses 16 subkey bytes: k before the exp or log step, l after it. After the loop k points at the
// output subkey.
void SaferEncryptBlock(const uint8_t in[kSaferBlockSize], const uint8_t* expanded,
                       uint8_t out[kSaferBlockSize]) {
  const SaferTables& tb = Tables();
  uint8_t a = in[0], b = in[1], c = in[2], d = in[3], e = in[4], f = in[5], g = in[6], h = in[7], t;
  const int rounds = RoundsOf(expanded);
  const uint8_t* k = expanded + 1;
  for (int r = 0; r < rounds; ++r, k += 2 * kSaferBlockSize) {
    a ^= k[0];
    b += k[1];
    c += k[2];
    d ^= k[3];
    e ^= k[4];
    f += k[5];
    g += k[6];
    h ^= k[7];
    const uint8_t* l = k + kSaferBlockSize;
    a = static_cast<uint8_t>(tb.exp[a] + l[0]);
    b = static_cast<uint8_t>(tb.log[b] ^ l[1]);
    c = static_cast<uint8_t>(tb.log[c] ^ l[2]);
    d = static_cast<uint8_t>(tb.exp[d] + l[3]);
    e = static_cast<uint8_t>(tb.exp[e] + l[4]);
    f = static_cast<uint8_t>(tb.log[f] ^ l[5]);
    g = static_cast<uint8_t>(tb.log[g] ^ l[6]);
    h = static_cast<uint8_t>(tb.exp[h] + l[7]);
    Pht(a, b);
    Pht(c, d);
    Pht(e, f);
    Pht(g, h);
    Pht(a, c);
    Pht(e, g);
    Pht(b, d);
    Pht(f, h);
    Pht(a, e);
    Pht(b, f);
    Pht(c, g);
    Pht(d, h);
    // Reorders the lanes to (a, e, b, f, c, g, d, h) of before, so the next round's transforms
    // pair other lanes.
    t = b;
    b = e;
    e = c;
    c = t;
    t = d;
    d = f;
    f = g;
    g = t;
  }
  out[0] = a ^ k[0];
  out[1] = static_cast<uint8_t>(b + k[1]);
  out[2] = static_cast<uint8_t>(c + k[2]);
  out[3] = d ^ k[3];
  out[4] = e ^ k[4];
  out[5] = static_cast<uint8_t>(f + k[5]);
  out[6] = static_cast<uint8_t>(g + k[6]);
  out[7] = h ^ k[7];
}

// Runs encryption backwards: the output subkey first, then for each round from the last the lane
// order, the three transform layers in reverse, and each lane's subkeys with log undoing exp and
// exp undoing log.
void SaferDecryptBlock(const uint8_t in[kSaferBlockSize], const uint8_t* expanded,
                       uint8_t out[kSaferBlockSize]) {
  const SaferTables& tb = Tables();
  const int rounds = RoundsOf(expanded);
  const uint8_t* k = expanded + 1 + 2 * kSaferBlockSize * rounds;  // the output subkey
  uint8_t a = in[0] ^ k[0];
  uint8_t b = static_cast<uint8_t>(in[1] - k[1]);
  uint8_t c = static_cast<uint8_t>(in[2] - k[2]);
  uint8_t d = in[3] ^ k[3];
  uint8_t e = in[4] ^ k[4];
  uint8_t f = static_cast<uint8_t>(in[5] - k[5]);
  uint8_t g = static_cast<uint8_t>(in[6] - k[6]);
  uint8_t h = in[7] ^ k[7];
  uint8_t t;
  for (int r = rounds - 1; r >= 0; --r) {
    k = expanded + 1 + 2 * kSaferBlockSize * r;
    const uint8_t* l = k + kSaferBlockSize;
    // The inverse of the encryption's lane reordering.
    t = e;
    e = b;
    b = c;
    c = t;
    t = f;
    f = d;
    d = g;
    g = t;
    InversePht(a, e);
    InversePht(b, f);
    InversePht(c, g);
    InversePht(d, h);
    InversePht(a, c);
    InversePht(e, g);
    InversePht(b, d);
    InversePht(f, h);
    InversePht(a, b);
    InversePht(c, d);
    InversePht(e, f);
    InversePht(g, h);
    a = tb.log[static_cast<uint8_t>(a - l[0])] ^ k[0];
    b = static_cast<uint8_t>(tb.exp[b ^ l[1]] - k[1]);
    c = static_cast<uint8_t>(tb.exp[c ^ l[2]] - k[2]);
    d = tb.log[static_cast<uint8_t>(d - l[3])] ^ k[3];
    e = tb.log[static_cast<uint8_t>(e - l[4])] ^ k[4];
    f = static_cast<uint8_t>(tb.exp[f ^ l[5]] - k[5]);
    g = static_cast<uint8_t>(tb.exp[g ^ l[6]] - k[6]);
    h = tb.log[static_cast<uint8_t>(h - l[7])] ^ k[7];
  }
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
  out[4] = e;
  out[5] = f;
  out[6] = g;
  out[7] = h;
}

namespace {

// Both directions only encipher the register. The register starts with expanded[0], the round
// count, and then the first 7 bytes of userKey2. For n = 20 the steps take 8, 8 and 4 bytes.
template <bool kEncrypt>
void Cfb(uint8_t* data, size_t n, const uint8_t* expanded) {
  uint8_t reg[kSaferBlockSize];
  uint8_t stream[kSaferBlockSize];
  std::memcpy(reg, expanded, kSaferBlockSize);
  size_t done = 0;
  while (done < n) {
    SaferEncryptBlock(reg, expanded, stream);
    size_t step = n - done < kSaferBlockSize ? n - done : kSaferBlockSize;
    for (size_t i = 0; i < step; ++i) {
      uint8_t in = data[done + i];
      uint8_t out = in ^ stream[i];
      data[done + i] = out;
      reg[i] = kEncrypt ? out : in;  // the cipher text is fed back
    }
    done += step;
  }
  // The register and the stream come from the key, so they are cleared before the stack is given
  // back.
  SecureZero(reg, sizeof reg);
  SecureZero(stream, sizeof stream);
}

}  // namespace

void CfbEncrypt(uint8_t* data, size_t n, const uint8_t* expanded) { Cfb<true>(data, n, expanded); }
void CfbDecrypt(uint8_t* data, size_t n, const uint8_t* expanded) { Cfb<false>(data, n, expanded); }

namespace {
// Called through a volatile pointer, so the compiler cannot prove the clearing useless and drop it.
void* (*const volatile g_clear)(void*, int, size_t) = std::memset;
}  // namespace

// A null pointer or a length of 0 clears nothing.
void SecureZero(void* p, size_t n) {
  if (p && n) g_clear(p, 0, n);
}

}  // namespace corvalin
