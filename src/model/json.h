// The JSON form of the saved records.
//
// Writing: pretty text, two spaces per level, keys in declaration order, every
// field written (absent optional values as null), no final line break; floats
// in their shortest form with ".0" on whole numbers. A float that is not finite
// is never written as null (the next start would refuse the whole file): NaN
// takes the field's default, an infinity the largest finite value.
//
// Reading is strict: one value, only white space around it, no byte-order mark,
// nesting below 128 levels, no key twice in one object (except in the camera
// framing map, where the later member wins), integers only from in-range integer
// literals, enum names matched exactly. Each record also reads from an array of
// its field values in declaration order. Anything else refuses the whole text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/records.h"

namespace vesperine {

// The settings file's text for `saved`; none only when the text could not be made.
std::optional<std::string> serialize_saved(const Saved& saved);
std::string serialize_live_state(const LiveState& state);

struct SavedParse {
  std::optional<Saved> saved;  // set when the text was read
  std::string error;           // otherwise what was wrong (never shown to the operator)
};

// Reads the settings file's text. Absent "settings" keys come from
// `settings_base` (the installation's `settings_default`).
SavedParse parse_saved(std::string_view text, const Settings& settings_base);

// One record on its own, for tests and tools: its pretty text, and a strict read
// of it (absent keys behave as inside the settings file). Instantiated for
// Slide, MediaRef, Background, Look, Showable, Where, LowerThird, TitleCard,
// Caption, Ticker, LogoBug, AdItem, BreakScene, OutputLive, CamAdjust,
// LiveState, Destination, Song, Person, MediaFile, Library, Quality.
template <class T>
std::string record_json(const T& value);
template <class T>
std::optional<T> parse_record_json(std::string_view text, std::string* error = nullptr);

// True when no field of `a` differs from the same field of `b`, walking the
// file's own field list; a panel hands its working copy over only when this is
// false. Unlike ==, every NaN is the same as every other and 0.0 differs from
// -0.0. Instantiated for the records above and for Controls.
template <class T>
bool same_record(const T& a, const T& b);

}  // namespace vesperine
