// Names and sizes of the sample formats; the same on every platform.
#include "platform/audio_backend.h"

namespace vesperine {

// Leaving out a default lets compilers warn about an enumerator without a case; "?" answers a
// value outside the enum.
std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I24: return "I24";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U24: return "U24";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
    case SampleFormat::DsdU8: return "DsdU8";
    case SampleFormat::DsdU16: return "DsdU16";
    case SampleFormat::DsdU32: return "DsdU32";
  }
  return "?";
}

// The 24-bit formats count as three packed bytes. Samples with 24 valid bits in a 32-bit container
// arrive here as I32, and so as 4, because wave_sample_format() goes by the container.
std::size_t sample_format_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
    case SampleFormat::DsdU8: return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
    case SampleFormat::DsdU16: return 2;
    case SampleFormat::I24:
    case SampleFormat::U24: return 3;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
    case SampleFormat::DsdU32: return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64: return 8;
  }
  return 4;
}

std::optional<SampleFormat> wave_sample_format(WaveEncoding encoding, unsigned container_bits) {
  // Float is settled first, since 32 and 64 bits also occur as PCM widths and mean other formats
  // there. A 16-bit float is absent.
  if (encoding == WaveEncoding::Float) {
    if (container_bits == 32) return SampleFormat::F32;
    if (container_bits == 64) return SampleFormat::F64;
    return std::nullopt;
  }
  if (encoding != WaveEncoding::Pcm) return std::nullopt;
  // Only whole container sizes match: 8 bits give the unsigned U8, 16 and up the signed formats,
  // and a width such as 20 gives nothing.
  switch (container_bits) {
    case 8: return SampleFormat::U8;
    case 16: return SampleFormat::I16;
    case 24: return SampleFormat::I24;
    case 32: return SampleFormat::I32;
    case 64: return SampleFormat::I64;
    default: return std::nullopt;
  }
}

}  // namespace vesperine
