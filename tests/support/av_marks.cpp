#include "support/av_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "platform/process.h"
#include "platform/text_path.h"
#include "support/test_env.h"

namespace vesperine::test {

namespace {

constexpr double kPeriodS = 2.0;
// A later rise within this of an onset is the same mark (a coder's ringing).
constexpr double kSameMarkS = 0.5;
// The beeps' pitches: mark n at kLowestHz + n * kStepHz (n below kAvMarkNumbers).
constexpr double kLowestHz = 1000.0, kStepHz = 50.0;
// The sound is read in windows of 480 samples at 48 kHz.
constexpr double kWindowS = 0.01;
// The flashes' shades, mark n's by n % 3, and the share of white's brightness
// over black each gives; a flash between two thresholds has the shade between.
constexpr const char* kShadeColours[kFlashShades] = {"white", "0xCCCCCC", "0xA3A3A3"};
constexpr double kShadeThresholds[kFlashShades - 1] = {0.9, 0.72};

// A filter expression true while a mark lasts `length_s` from each onset.
std::string during_mark(double length_s) {
  char expr[96];
  std::snprintf(expr, sizeof expr, "gte(t,1)*lt(mod(t-1,%g),%g)", kPeriodS, length_s);
  return expr;
}

// The rising edges of a level: on above `on`, off again below `off`. With
// `before`, the time of the level read before each edge too.
std::vector<double> onsets(const std::vector<std::pair<double, double>>& levels, double on, double off,
                           std::vector<double>* before = nullptr) {
  std::vector<double> out;
  double previous_s = 0.0;
  bool high = true;  // a file that opens on a mark has no onset there
  bool seen_low = false;
  for (const auto& [at_s, level] : levels) {
    if (level < off) {
      high = false;
      seen_low = true;
    } else if (level > on && !high && seen_low) {
      high = true;
      if (out.empty() || at_s - out.back() > kSameMarkS) {
        out.push_back(at_s);
        if (before) before->push_back(previous_s);
      }
    }
    previous_s = at_s;
  }
  return out;
}

double highest(const std::vector<std::pair<double, double>>& levels) {
  double h = -HUGE_VAL;
  for (const auto& l : levels) h = std::max(h, l.second);
  return h;
}
double lowest(const std::vector<std::pair<double, double>>& levels) {
  double l = HUGE_VAL;
  for (const auto& x : levels) l = std::min(l, x.second);
  return l;
}

// The number a beep's pitch carries, from how often the sound crosses zero in
// its loud windows after the onset's (the last left out too: the beep ends
// somewhere in it); -1 when too few or the pitch is none of the marks'.
int beep_number(const std::vector<std::pair<double, double>>& loudness, const std::map<long long, double>& crossings,
                double onset_s, double loud_db) {
  auto at = std::lower_bound(loudness.begin(), loudness.end(), std::pair<double, double>(onset_s, -HUGE_VAL));
  double crossed = 0.0;
  int windows = 0;
  std::optional<double> last;  // the previous loud window's crossings, counted once the next is loud too
  for (++at; at != loudness.end() && at->second > loud_db; ++at) {
    const auto z = crossings.find(std::llround(at->first * 1e6));
    if (z == crossings.end()) return -1;
    if (last) {
      crossed += *last;
      ++windows;
    }
    last = z->second;
  }
  if (windows < 3) return -1;
  const double hz = crossed / (2.0 * windows * kWindowS);
  const long n = std::lround((hz - kLowestHz) / kStepHz);
  if (n < 0 || n >= kAvMarkNumbers || std::abs(hz - (kLowestHz + n * kStepHz)) > kStepHz * 0.4) return -1;
  return static_cast<int>(n);
}

// Each flash's shade: the middle brightness of its pictures above `mid` in
// the flash's first 0.45 s, as a share of the brightest flash's over black.
std::vector<int> flash_shades(const std::vector<std::pair<double, double>>& brightness,
                              const std::vector<double>& flashes_s, double black, double mid) {
  std::vector<double> levels;
  for (const double onset : flashes_s) {
    std::vector<double> lit;
    for (const auto& [at_s, level] : brightness)
      if (at_s >= onset && at_s < onset + 0.45 && level > mid) lit.push_back(level);
    std::sort(lit.begin(), lit.end());
    levels.push_back(lit.empty() ? black : lit[lit.size() / 2]);
  }
  const double brightest = levels.empty() ? black : *std::max_element(levels.begin(), levels.end());
  std::vector<int> shades;
  for (const double level : levels) {
    const double share = brightest > black ? (level - black) / (brightest - black) : 0.0;
    int shade = 0;
    while (shade < kFlashShades - 1 && share <= kShadeThresholds[shade]) ++shade;
    shades.push_back(shade);
  }
  return shades;
}

}  // namespace

std::filesystem::path make_flash_beep_clip(const std::filesystem::path& dir, double seconds) {
  const std::filesystem::path clip = dir / "flash-beep.mp4";
  char d[32];
  std::snprintf(d, sizeof d, "%g", seconds);
  std::string picture = "color=c=black:s=320x180:r=30:d=" + std::string(d);
  for (int shade = 0; shade < kFlashShades; ++shade) {
    char which[64];
    std::snprintf(which, sizeof which, "*eq(mod(floor((t-1)/%g),%d),%d)", kPeriodS, kFlashShades, shade);
    picture += ",drawbox=x=0:y=0:w=iw:h=ih:color=" + std::string(kShadeColours[shade]) + ":t=fill:enable='" +
               during_mark(0.5) + which + "'";
  }
  char pitch[96];
  std::snprintf(pitch, sizeof pitch, "(%g+%g*mod(floor((t-1)/%g),%d))", kLowestHz, kStepHz, kPeriodS, kAvMarkNumbers);
  const std::string sound =
      "aevalsrc=exprs='if(" + during_mark(0.1) + ",0.5*sin(2*PI*" + pitch + "*t),0)':s=48000:d=" + d;
  const RunResult r = run_with_timeout({utf8_of(ffmpeg_program()), "-hide_banner", "-v", "error", "-y", "-f", "lavfi",
                                        "-i", picture, "-f", "lavfi", "-i", sound, "-map", "0:v", "-map", "1:a", "-ac",
                                        "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g",
                                        "30", "-c:a", "aac", utf8_of(clip)},
                                       false, true, 120000);
  if (!r.success()) {
    std::fprintf(stderr, "the flash and beep clip could not be made: %s\n", r.err.c_str());
    return {};
  }
  return clip;
}

AvMarks find_av_marks(const std::filesystem::path& file) {
  AvMarks marks;
  // The picture's mean brightness per picture, and the sound's level in the
  // beeps' band per 10 ms with how often it crosses zero there (its pitch),
  // each printed by a metadata filter with its time in the file.
  const std::string picture_key = "lavfi.signalstats.YAVG=", sound_key = "lavfi.astats.Overall.RMS_level=",
                    crossings_key = "lavfi.astats.1.Zero_crossings=";
  const RunResult r = run_with_timeout(
      {utf8_of(ffmpeg_program()), "-hide_banner", "-nostats", "-nostdin", "-i", utf8_of(file), "-map", "0:v:0?",
       "-vf", "scale=64:36,signalstats,metadata=print:key=lavfi.signalstats.YAVG", "-f", "null", "-", "-map",
       "0:a:0?", "-af",
       "aresample=48000,highpass=f=800,highpass=f=800,highpass=f=800,lowpass=f=4000,lowpass=f=4000,asetnsamples=n=480,"
       "astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats.Overall.RMS_level,ametadata=print:key=lavfi.astats."
       "1.Zero_crossings",
       "-f", "null", "-"},
      false, true, 300000);
  if (!r.success()) {
    marks.error = "ffmpeg could not read " + utf8_of(file) + ": " + r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    return marks;
  }
  // Lines of the two filters interleave: each line names its filter first.
  std::map<std::string, double> time_of;
  std::vector<std::pair<double, double>> brightness, loudness;
  std::map<long long, double> crossings;  // by the window's time in microseconds
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t close = line.find(']');
    if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
    const std::string filter = line.substr(0, close);
    if (const std::size_t t = line.find("pts_time:"); t != std::string::npos) {
      time_of[filter] = std::strtod(line.c_str() + t + 9, nullptr);
    } else if (const std::size_t p = line.find(picture_key); p != std::string::npos && time_of.count(filter)) {
      brightness.emplace_back(time_of[filter], std::strtod(line.c_str() + p + picture_key.size(), nullptr));
    } else if (const std::size_t s = line.find(sound_key); s != std::string::npos && time_of.count(filter)) {
      const double db = std::strtod(line.c_str() + s + sound_key.size(), nullptr);
      loudness.emplace_back(time_of[filter], std::isfinite(db) ? db : -200.0);
    } else if (const std::size_t z = line.find(crossings_key); z != std::string::npos && time_of.count(filter)) {
      crossings[std::llround(time_of[filter] * 1e6)] = std::strtod(line.c_str() + z + crossings_key.size(), nullptr);
    }
  }
  std::sort(brightness.begin(), brightness.end());
  std::sort(loudness.begin(), loudness.end());
  // Halfway between black and the flash: the program may show the clip under
  // its own graphics, smaller or dimmer than it was made.
  if (!brightness.empty() && highest(brightness) - lowest(brightness) > 40.0) {
    const double mid = (highest(brightness) + lowest(brightness)) / 2.0;
    marks.flashes_s = onsets(brightness, mid, mid, &marks.pictures_before_s);
    marks.flash_shades = flash_shades(brightness, marks.flashes_s, lowest(brightness), mid);
  }
  // The beep at whatever level the mix gave it, over what else the mix
  // holds: the band around 1 kHz leaves out a microphone's hum or tone.
  if (!loudness.empty() && highest(loudness) > -60.0) {
    const double peak = highest(loudness);
    marks.beeps_s = onsets(loudness, peak - 12.0, peak - 20.0);
    for (const double onset : marks.beeps_s)
      marks.beep_numbers.push_back(beep_number(loudness, crossings, onset, peak - 12.0));
  }
  return marks;
}

namespace {

// The lead of beep over flash most marks share: the middle offset of each
// flash to the nearest beep of its own shade (within one and a half periods);
// none when no shade and number are read. The player's lead drifts slowly,
// so a misread shade here and there leaves the middle where it is.
std::optional<double> usual_lead(const AvMarks& marks) {
  std::vector<double> leads;
  for (std::size_t f = 0; f < marks.flashes_s.size() && f < marks.flash_shades.size(); ++f) {
    std::optional<double> lead;
    for (std::size_t b = 0; b < marks.beeps_s.size() && b < marks.beep_numbers.size(); ++b) {
      const double offset = marks.beeps_s[b] - marks.flashes_s[f];
      if (marks.beep_numbers[b] < 0 || marks.beep_numbers[b] % kFlashShades != marks.flash_shades[f] ||
          std::abs(offset) > kPeriodS * kFlashShades / 2)
        continue;
      if (!lead || std::abs(offset) < std::abs(*lead)) lead = offset;
    }
    if (lead) leads.push_back(*lead);
  }
  if (leads.empty()) return std::nullopt;
  std::sort(leads.begin(), leads.end());
  return leads[leads.size() / 2];
}

}  // namespace

AvPairing pair_av_marks(const AvMarks& marks, double within_s) {
  AvPairing p;
  // Where a flash's beep is looked for: around the usual lead where shades
  // and numbers tell it, so a player that puts them a second or more apart
  // still has each flash find its own beep; else around the flash.
  const double expected_lead_s = usual_lead(marks).value_or(0.0);
  std::vector<bool> beep_paired(marks.beeps_s.size(), false), beep_taken(marks.beeps_s.size(), false);
  for (const double& flash : marks.flashes_s) {
    // The beep nearest where the usual lead puts it, within half a period.
    const double expected = flash + expected_lead_s;
    std::optional<std::size_t> nearest;
    for (std::size_t i = 0; i < marks.beeps_s.size(); ++i) {
      if (beep_taken[i] || std::abs(marks.beeps_s[i] - expected) > kPeriodS / 2) continue;
      if (!nearest || std::abs(marks.beeps_s[i] - expected) < std::abs(marks.beeps_s[*nearest] - expected)) nearest = i;
    }
    if (!nearest) {
      ++p.flashes_alone;
      continue;
    }
    beep_taken[*nearest] = true;
    const double offset = marks.beeps_s[*nearest] - flash;
    p.offsets_s.push_back(offset);
    p.numbers.push_back(*nearest < marks.beep_numbers.size() ? marks.beep_numbers[*nearest] : -1);
    const std::size_t at = static_cast<std::size_t>(&flash - marks.flashes_s.data());
    p.gaps_s.push_back(at < marks.pictures_before_s.size() ? flash - marks.pictures_before_s[at] : 0.0);
    p.worst_offset_s = std::max(p.worst_offset_s, std::abs(offset));
    if (std::abs(offset) <= within_s) {
      ++p.pairs;
      beep_paired[*nearest] = true;
      p.flashes_s.push_back(flash);
    } else {
      ++p.flashes_alone;
    }
  }
  p.beeps_alone = static_cast<int>(std::count(beep_paired.begin(), beep_paired.end(), false));
  return p;
}

AvMarks av_marks_between(const AvMarks& marks, double from_s, double to_s) {
  AvMarks out;
  out.error = marks.error;
  for (std::size_t i = 0; i < marks.flashes_s.size(); ++i) {
    const double t = marks.flashes_s[i];
    if (t < from_s || t > to_s) continue;
    out.flashes_s.push_back(t);
    if (i < marks.pictures_before_s.size()) out.pictures_before_s.push_back(marks.pictures_before_s[i]);
    if (i < marks.flash_shades.size()) out.flash_shades.push_back(marks.flash_shades[i]);
  }
  for (std::size_t i = 0; i < marks.beeps_s.size(); ++i) {
    const double t = marks.beeps_s[i];
    if (t < from_s || t > to_s) continue;
    out.beeps_s.push_back(t);
    if (i < marks.beep_numbers.size()) out.beep_numbers.push_back(marks.beep_numbers[i]);
  }
  return out;
}

TwinJudgement judge_against_twin(const AvPairing& marks, std::size_t i, const AvPairing& twins, double within_s) {
  const int number = i < marks.numbers.size() ? marks.numbers[i] : -1;
  if (number < 0) return TwinJudgement::NoTwin;
  const auto twin = std::find(twins.numbers.begin(), twins.numbers.end(), number);
  if (twin == twins.numbers.end()) return TwinJudgement::NoTwin;
  const std::size_t j = static_cast<std::size_t>(twin - twins.numbers.begin());
  // Each lead from its offset to its offset plus the gap before its flash.
  const double from = marks.offsets_s[i], to = from + (i < marks.gaps_s.size() ? marks.gaps_s[i] : 0.0);
  const double twin_from = twins.offsets_s[j], twin_to = twin_from + (j < twins.gaps_s.size() ? twins.gaps_s[j] : 0.0);
  return from - within_s <= twin_to && twin_from - within_s <= to ? TwinJudgement::InStep : TwinJudgement::OutOfStep;
}

AvPairing::LeadRange AvPairing::common_lead() const {
  LeadRange range{-HUGE_VAL, HUGE_VAL};
  for (std::size_t i = 0; i < offsets_s.size(); ++i) {
    range.from_s = std::max(range.from_s, offsets_s[i]);
    range.to_s = std::min(range.to_s, offsets_s[i] + (i < gaps_s.size() ? gaps_s[i] : 0.0));
  }
  if (offsets_s.empty()) range = LeadRange{};
  return range;
}

double AvPairing::offset_spread_s() const {
  if (offsets_s.size() < 2) return 0.0;
  const auto [low, high] = std::minmax_element(offsets_s.begin(), offsets_s.end());
  return *high - *low;
}

double AvPairing::median_offset_s() const {
  if (offsets_s.empty()) return 0.0;
  std::vector<double> sorted = offsets_s;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

std::string AvPairing::describe() const {
  char head[160];
  std::snprintf(head, sizeof head, "%d in step, %d flashes without a beep, %d beeps without a flash, worst %.3f s apart",
                pairs, flashes_alone, beeps_alone, worst_offset_s);
  std::string out = head;
  if (!offsets_s.empty()) {
    out += " (beep minus flash, by mark number:";
    for (std::size_t i = 0; i < offsets_s.size(); ++i) {
      char one[40];
      std::snprintf(one, sizeof one, " #%d %+.3f", i < numbers.size() ? numbers[i] : -1, offsets_s[i]);
      out += one;
    }
    out += " s)";
  }
  return out;
}

}  // namespace vesperine::test
