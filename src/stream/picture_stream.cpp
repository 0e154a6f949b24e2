#include "stream/picture_stream.h"

#include <initializer_list>
#include <string_view>

namespace vesperine {

namespace {

using Bytes = std::vector<unsigned char>;

void put_id(Bytes& out, std::initializer_list<unsigned char> id) { out.insert(out.end(), id); }

// An element size as an 8-byte number: always the same length, and any size fits.
void put_size(Bytes& out, std::uint64_t size) {
  out.push_back(0x01);
  for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(size >> shift));
}

void put_uint(Bytes& out, std::initializer_list<unsigned char> id, std::uint64_t value) {
  put_id(out, id);
  put_size(out, 8);
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void put_text(Bytes& out, std::initializer_list<unsigned char> id, std::string_view text) {
  put_id(out, id);
  put_size(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

void put_master(Bytes& out, std::initializer_list<unsigned char> id, const Bytes& body) {
  put_id(out, id);
  put_size(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// A cluster's size up to its block's data: its time (1 + 8 + 8 bytes), the
// block's id and size (1 + 8) and the block's own header (track, time, flags).
constexpr std::uint64_t kClusterOverhead = 17 + 9 + 4;

}  // namespace

std::uint64_t slot_milliseconds(std::uint64_t slot) {
  // Rounded to the nearest millisecond, so FFmpeg's 1/30 s grid gives back the same slot.
  return (slot * 1000 + kPicturesPerSecond / 2) / kPicturesPerSecond;
}

std::vector<unsigned char> picture_stream_header(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  Bytes ebml;
  put_uint(ebml, {0x42, 0x86}, 1);  // EBML version
  put_uint(ebml, {0x42, 0xF7}, 1);  // read version
  put_uint(ebml, {0x42, 0xF2}, 4);  // longest id
  put_uint(ebml, {0x42, 0xF3}, 8);  // longest size
  put_text(ebml, {0x42, 0x82}, "matroska");
  put_uint(ebml, {0x42, 0x87}, 4);  // document version
  put_uint(ebml, {0x42, 0x85}, 2);  // document read version
  put_master(out, {0x1A, 0x45, 0xDF, 0xA3}, ebml);

  // The segment runs to the end of the pipe: its size is "unknown".
  put_id(out, {0x18, 0x53, 0x80, 0x67});
  out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});

  Bytes info;
  put_uint(info, {0x2A, 0xD7, 0xB1}, 1'000'000);  // times in milliseconds
  put_text(info, {0x4D, 0x80}, "Vesperine");
  put_text(info, {0x57, 0x41}, "Vesperine");
  put_master(out, {0x15, 0x49, 0xA9, 0x66}, info);

  Bytes video;
  put_uint(video, {0xB0}, width);
  put_uint(video, {0xBA}, height);
  put_text(video, {0x2E, 0xB5, 0x24}, "RGBA");  // the pixel layout of uncompressed pictures
  Bytes track;
  put_uint(track, {0xD7}, 1);  // track number
  put_uint(track, {0x73, 0xC5}, 1);
  put_uint(track, {0x83}, 1);  // video
  put_uint(track, {0x9C}, 0);  // no lacing
  put_text(track, {0x86}, "V_UNCOMPRESSED");
  put_uint(track, {0x23, 0xE3, 0x83}, 1'000'000'000 / kPicturesPerSecond);  // nominal picture length, ns
  put_master(track, {0xE0}, video);
  Bytes tracks;
  put_master(tracks, {0xAE}, track);
  put_master(out, {0x16, 0x54, 0xAE, 0x6B}, tracks);
  return out;
}

std::vector<unsigned char> picture_block_header(std::uint64_t slot, std::size_t picture_bytes) {
  Bytes out;
  out.reserve(4 + 8 + kClusterOverhead);
  put_id(out, {0x1F, 0x43, 0xB6, 0x75});
  put_size(out, kClusterOverhead + picture_bytes);
  put_uint(out, {0xE7}, slot_milliseconds(slot));  // the cluster's time
  put_id(out, {0xA3});                             // one block
  put_size(out, 4 + std::uint64_t{picture_bytes});
  out.insert(out.end(), {0x81, 0x00, 0x00, 0x80});  // track 1, at the cluster's time, a key frame
  return out;
}

}  // namespace vesperine
