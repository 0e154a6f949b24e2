// The framing of an encoder's picture input: raw RGBA pictures, each with the
// moment it belongs to, in a Matroska stream FFmpeg reads from a pipe.
//
// Raw pictures alone carry no times, so FFmpeg would number them 1/30 s apart:
// every picture a slow encoder had to give up would pull all later pictures
// earlier against the sound. With a time on each picture, one given up leaves
// the previous picture standing a little longer instead.
//
// The stream is the smallest one FFmpeg's Matroska reader takes: a header with
// one uncompressed "RGBA" video track, then one cluster per picture, each
// holding its time and one block. Every size is written out in full (8 bytes),
// so nothing is buffered or rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesperine {

inline constexpr std::uint32_t kPicturesPerSecond = 30;

// The stream's header, written once before the first picture.
std::vector<unsigned char> picture_stream_header(std::uint32_t width, std::uint32_t height);

// The bytes that go before one picture of `picture_bytes` bytes shown at `slot`
// (slot n begins n/30 s after the session's first picture).
std::vector<unsigned char> picture_block_header(std::uint64_t slot, std::size_t picture_bytes);

// The time of a slot in the stream's unit (milliseconds).
std::uint64_t slot_milliseconds(std::uint64_t slot);

}  // namespace vesperine
