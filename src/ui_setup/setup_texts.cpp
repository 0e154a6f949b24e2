#include "ui_setup/setup_texts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "app/count_text.h"
#include "model/text_util.h"

namespace vesperine {

// ---- Where to stream ----

std::string new_destination_name(const std::vector<Destination>& list, const DestinationPreset& preset) {
  const auto same = static_cast<std::size_t>(
      std::count_if(list.begin(), list.end(), [&](const Destination& d) { return d.service == preset.id; }));
  if (same == 0) return std::string(preset.label);
  return std::string(preset.label) + " " + std::to_string(same + 1);
}

Destination new_destination(const std::vector<Destination>& list, const DestinationPreset& preset) {
  return Destination{std::string(preset.id), new_destination_name(list, preset), std::string(preset.server), "", true};
}

std::uint64_t upload_needed_kbps(std::uint32_t bitrate_kbps, std::size_t ready) {
  return (3 * std::uint64_t{bitrate_kbps} + 480) * std::max<std::uint64_t>(ready, 1) / 2;
}

std::string destinations_summary_text(std::size_t ready, std::uint32_t bitrate_kbps) {
  char mbps[32];
  std::snprintf(mbps, sizeof mbps, "%.1f", static_cast<double>(upload_needed_kbps(bitrate_kbps, ready)) / 1000.0);
  // With nothing ready there is no stream to size the upload for.
  if (ready == 0) return count_text(0, "destination") + " ready.";
  return count_text(ready, "destination") + " ready. Your internet upload should be at least " + mbps +
         " Mbps for this.";
}

bool shows_fixed_server(const DestinationPreset& preset, std::string_view server) {
  return preset.fixed_server && server == preset.server;
}

std::string verdict_text(const DestinationCheck& check) {
  if (!check.tested) return check.text;
  return (check.ok ? "✔ " : "✖ ") + check.text;
}

namespace {

// The text starts with the prefix, the text's letters taken in any case.
bool starts_with_any_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == std::tolower(static_cast<unsigned char>(t));
         });
}

// The first letters of a scheme we take, before its "://" is complete.
bool starts_a_scheme(std::string_view text) {
  for (std::string_view scheme : {"rtmp://", "rtmps://", "srt://"}) {
    if (text.size() < scheme.size() && starts_with_any_case(text, scheme.substr(0, text.size()))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> card_address_problem(const DestinationPreset& preset, std::string_view server,
                                                std::string_view key) {
  const std::string_view address = trim_unicode(server);
  // A new card's own "rtmp://" is a field waiting for its address, not a
  // mistake, and neither is a scheme whose typing has only begun.
  if (address.empty() || address == preset.server || starts_a_scheme(address)) return std::nullopt;
  auto problem = destination_address_problem(server, key);
  if (!problem) return std::nullopt;
  return "✖ " + *problem;
}

const char* check_connection_hover(std::string_view server) {
  return starts_with_any_case(trim_unicode(server), "srt://") ? kCheckSrtHover : kCheckConnectionHover;
}

std::optional<std::string> bitrate_warning_text(const DestinationPreset& preset, std::uint32_t bitrate_kbps) {
  if (bitrate_kbps <= preset.max_kbps) return std::nullopt;
  return std::string(preset.label) + " accepts up to " + std::to_string(preset.max_kbps) +
         " kbps. Lower the quality in the next tab.";
}

std::string mask_stream_keys(std::string text, const std::vector<Destination>& list) {
  for (const Destination& d : list) {
    const std::string key = trimmed_key(d.key);
    if (key.empty()) continue;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      text.replace(at, key.size(), "••••");
    }
  }
  return text;
}

// ---- Quality & FFmpeg ----

std::uint32_t quality_bitrate_kbps(Quality quality) { return quality == Quality::Hd1080 ? 6000 : 4000; }

std::vector<std::string> newest_encoder_messages(const StreamStatus& status, const std::vector<Destination>& list,
                                                 std::size_t count) {
  std::vector<std::string> out;
  for (auto it = status.log.rbegin(); it != status.log.rend() && out.size() < count; ++it) {
    out.push_back(mask_stream_keys(*it, list));
  }
  return out;
}

// ---- Church & Bible ----

std::string bible_list_line(const Bible& bible) {
  return bible.code + " · " + bible.name + " (" + count_text(bible.verses.size(), "verse") + ")";
}

void assign_file_bible_codes(std::vector<Bible>& bibles, std::string& translation) {
  std::set<std::string> taken;
  std::vector<Bible*> files;
  for (Bible& b : bibles) {
    if (b.built_in) {
      taken.insert(b.code);
    } else {
      files.push_back(&b);
    }
  }
  // The copy of a Bible named N is the file "N.txt"; load_bibles sorts the paths by their bytes.
  std::sort(files.begin(), files.end(), [](const Bible* a, const Bible* b) { return a->name + ".txt" < b->name + ".txt"; });
  std::optional<std::string> followed;  // the new code of the Bible the translation names
  const bool translation_was_file = std::any_of(files.begin(), files.end(), [&](const Bible* b) { return b->code == translation; });
  const Bible* current = nullptr;
  if (translation_was_file && !taken.contains(translation)) {
    for (const Bible* b : files)
      if (b->code == translation) current = b;
  }
  for (Bible* b : files) {
    const std::string base = bible_code_from_file(b->name);
    std::string code = base;
    for (std::uint64_t n = 2; taken.contains(code); ++n) code = base + std::to_string(n);
    taken.insert(code);
    b->code = code;
    if (b == current) followed = code;
  }
  if (followed) translation = *followed;
}

}  // namespace vesperine
