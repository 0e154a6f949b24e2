/*
 * Checks that the fonts built into the program are the expected files and that the font loader
 * reads them as expected. A small SHA-256 is first tried on a known input and then used on the
 * embedded bytes. The later tests go through the loader: they compare names, metrics and glyph
 * lookup for the four built-in faces, and feed it broken data that it has to refuse.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "embedded/font_figtree_bold.h"
#include "embedded/font_figtree_regular.h"
#include "embedded/font_figtree_semibold.h"
#include "embedded/font_playfair_regular.h"
#include "text/font_face.h"

namespace vesperine {
namespace {

// Plain SHA-256, enough to check the embedded bytes against the pinned files.
std::string sha256_hex(std::span<const unsigned char> data) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  // Holds the running state: each block starts from what the block before left here, and after the
  // last one it is the digest.
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // `n` must stay between 1 and 31, since shifting a 32-bit value by 32 is undefined; the calls
  // below use 2 to 25.
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  std::basic_string<unsigned char> msg(data.begin(), data.end());
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  // Pads to whole 64-byte blocks: one 0x80 byte, zeros up to 56 bytes, then 8 bytes of length.
  // "abc" makes 3 + 1 + 52 + 8 = 64, one block. An input of 56 bytes has no room left for the
  // length and grows to 128, two blocks.
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  // The length is in bits, highest byte first: for "abc" it is 24, so seven zero bytes and then
  // 0x18.
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<unsigned char>(bits >> (i * 8)));
  for (std::size_t off = 0; off < msg.size(); off += 64) {
    std::uint32_t w[64];
    // Words are read with the highest byte first whatever the machine's own order. The bytes are
    // widened to unsigned before the shift, so a high bit never lands in a signed int.
    for (int i = 0; i < 16; ++i)
      w[i] = (std::uint32_t{msg[off + 4 * i]} << 24) | (std::uint32_t{msg[off + 4 * i + 1]} << 16) |
             (std::uint32_t{msg[off + 4 * i + 2]} << 8) | msg[off + 4 * i + 3];
    // Stretches the 16 words of the block to 64, each made from four earlier ones. The sums are
    // meant to wrap at 32 bits, which unsigned arithmetic guarantees.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: each variable takes its neighbour's old value before that neighbour is
      // overwritten, so e must read d before d takes c.
      hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    // The rounds work on copies because their result is added to the state the block started from,
    // not put in its place.
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
  std::string hex;
  // Eight hex digits and the terminating zero. The %08x keeps leading zeros (0x1f gives 0000001f),
  // without which the text would be shorter than 64 characters.
  char buf[9];
  for (std::uint32_t v : h) {
    std::snprintf(buf, sizeof buf, "%08x", v);
    hex += buf;
  }
  return hex;
}

// Tests the hash by itself, so that a mismatch in the next test points at the font bytes and not
// at the arithmetic.
TEST(FontFiles, Sha256OfKnownInput) {
  const std::string abc = "abc";
  EXPECT_EQ(sha256_hex({reinterpret_cast<const unsigned char*>(abc.data()), abc.size()}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FontFiles, EmbeddedBytesAreThePinnedFiles) {
  struct Case {
    const char* name;
    std::span<const unsigned char> bytes;
    std::size_t size;
    const char* sha256;
  };
  const Case cases[] = {
      {"PlayfairDisplay_400Regular", embedded_font_playfair_regular(), 193380,
       "861f838d481d28cbbd4793e45dc02f01d04c81e06ed98ab2779ca152ace9f27b"},
      {"Figtree_400Regular", embedded_font_figtree_regular(), 40140,
       "4e2e9876c4a908c2cbe410ceb648e4724464a84492bd49cb2d6e7b0d3f769a66"},
      {"Figtree_600SemiBold", embedded_font_figtree_semibold(), 40360,
       "1b76aae525b51758fc0c9c5096f33d90831657d3ad2fe3c34fb7e666d76f8960"},
      {"Figtree_700Bold", embedded_font_figtree_bold(), 40324,
       "183bf1a8523731738c72be9aa8236453a21d6a3ed70bd8e5266723b212331dc4"},
  };
  for (const Case& c : cases) {
    // The size is compared as well as the hash, so a cut or extended file shows by how much it
    // differs. EXPECT lets the loop go on to the other fonts after a mismatch.
    EXPECT_EQ(c.bytes.size(), c.size) << c.name;
    EXPECT_EQ(sha256_hex(c.bytes), c.sha256) << c.name;
  }
}

// The order is part of what is checked, because faces are picked by position: the test card draws
// with face numbers 0 to 3 and expects Playfair, then Figtree Regular, SemiBold and Bold.
TEST(FontFiles, BuiltinFacesInOrderWithTheirMetrics) {
  const BuiltinFonts fonts = load_builtin_fonts();
  ASSERT_EQ(fonts.error, "");
  // An ASSERT, since the loop below indexes four faces and must not run with fewer.
  ASSERT_EQ(fonts.faces.size(), 4u);
  struct Want {
    const char* family;
    const char* style;
    int ascender;
    int descender;
  };
  const Want want[4] = {{"Playfair Display", "Regular", 1082, -251},
                        {"Figtree", "Regular", 950, -250},
                        {"Figtree", "SemiBold", 950, -250},
                        {"Figtree", "Bold", 950, -250}};
  for (int i = 0; i < 4; ++i) {
    const FontFace& f = *fonts.faces[i];
    EXPECT_EQ(f.family, want[i].family) << i;
    EXPECT_EQ(f.style, want[i].style) << i;
    // With 1000 units to the em, metrics scale simply: an ascender of 950 is 95 px at a size of
    // 100 px.
    EXPECT_EQ(f.units_per_em, 1000) << i;
    EXPECT_EQ(f.ascender, want[i].ascender) << i;
    EXPECT_EQ(f.descender, want[i].descender) << i;
    EXPECT_EQ(f.line_gap, 0) << i;
    EXPECT_FALSE(f.has_legacy_kerning()) << i;  // so glyph positions are sums of advances
    // Glyph 0 is the font's missing-glyph entry, so a result other than 0 means the character is
    // covered.
    EXPECT_NE(f.glyph_index(U'A'), 0) << i;
    EXPECT_EQ(f.glyph_index(U'\U0001F600'), 0) << i;  // not in these faces
  }
}

TEST(FontFiles, DamagedFontIsRefused) {
  const auto good = embedded_font_figtree_regular();
  // The first 100 bytes begin like a real font but lack the data that should follow, while the
  // junk below is wrong from its first byte. Both must come back without a face.
  EXPECT_EQ(parse_font_face(good.first(100)).face, nullptr);
  const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  const FontFaceResult r = parse_font_face(junk);
  EXPECT_EQ(r.face, nullptr);
  EXPECT_FALSE(r.error.empty());
}

}  // namespace
}  // namespace vesperine
