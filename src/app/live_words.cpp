// What the operator is told of the live stream and the recordings: a finished
// recording's words, why a start failed (read from FFmpeg's lines), the
// refusals' table, and the words for a stream that is starting, held up,
// falling behind or lost. Pure text: the actions that go live and record are
// in live_actions.cpp.

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions.h"
#include "media/ffmpeg_discovery.h"
#include "model/text_util.h"
#include "stream/destinations.h"
#include "stream/encoder_args.h"
#include "text/unicode.h"

namespace vesperine {

std::optional<std::string> on_encoder_closed(const StreamStatus& status) {
  switch (status.phase) {
    case StreamPhase::Starting:
    case StreamPhase::Live:
    case StreamPhase::Stopping: return std::nullopt;
    case StreamPhase::Ended: return std::string("the encoder closed");
    case StreamPhase::Failed: return status.reason;
  }
  return std::nullopt;
}

std::string lost_destination_text(const std::string& name, bool certificate_refused, bool under_way) {
  const std::string what = (under_way ? "Lost the stream to " : "Could not start the stream to ") + name;
  const std::string why = certificate_refused ? ": its server's certificate could not be verified." : ".";
  return what + why +
         (under_way ? " The other destinations are still live." : " The stream goes on to the other destinations.");
}

std::string recording_unchecked_text(const std::string& file) {
  return "The recording could not be read back to check it; it is kept in " + file;
}

std::string recording_gone_text(const std::string& file) {
  return "The recording's file is no longer there (was its drive removed?): " + file;
}

std::string recording_dropped_text(std::uint64_t dropped) {
  return "Recording · " + std::to_string(dropped) + " dropped";
}

namespace {

// How much of the service a file cut short holds: what its whole fragments
// last, else FFmpeg's own last word on how far it wrote.
std::string cut_short_holds(const FinishedRecording& f) {
  std::optional<double> holds_s;
  std::string about;
  if (f.facts.contents == RecordingContents::NoPictures) {
    return f.file + " is kept, but it holds no picture";
  } else if (f.facts.picture_s) {
    holds_s = f.facts.picture_s;
  } else if (f.out_time_s) {
    holds_s = f.out_time_s;
    about = "about ";
  }
  if (!holds_s) return "What it wrote is kept in " + f.file;
  std::string text = f.file + " holds " + about + duration_text(*holds_s);
  if (f.total_s) text += " of " + duration_text(std::max(*f.total_s, *holds_s));
  return text;
}

}  // namespace

RecordingWords finished_recording_words(const FinishedRecording& f) {
  RecordingWords words;
  const RecordingContents contents = f.facts.contents;
  if (f.removed && (f.disk_full || f.finish_failure || f.cut_short)) {
    // Nothing is kept, and what went wrong is why: said once, in our words.
    // An encoder or an input that could not open is what to mend, before how FFmpeg ended.
    std::string why = f.not_opened ? *f.not_opened
                      : f.disk_full ? std::string(kDiskFullReason) + ". Make room on it before the next recording"
                      : f.finish_failure ? *f.finish_failure
                                         : std::string("FFmpeg stopped working before it saved its first picture");
    words.text = "Nothing could be recorded: " + why;
    words.error = true;
    return words;
  }
  if (contents == RecordingContents::Missing) {
    words.text = recording_gone_text(f.file);
  } else if (f.stopped_because && (f.disk_full || f.finish_failure)) {
    // It failed in the middle of the service, not while being finished, and
    // what its lines said is the reason: said once, in our words.
    words.text = "Recording stopped: " +
                 (f.disk_full ? std::string(kDiskFullReason) + ". " + cut_short_holds(f) +
                                    ". Make room on it before the next recording"
                              : *f.finish_failure + ". " + cut_short_holds(f));
    words.error = true;
    return words;
  } else if (f.finish_failure) {
    // Before "cut short": an FFmpeg ended for doing nothing may have been stuck on a full disk.
    words.text = "The recording failed while it was being finished: " + *f.finish_failure + ". " + cut_short_holds(f);
  } else if (f.cut_short) {
    words.text = "The recording was cut short: FFmpeg stopped working while it finished the file. " + cut_short_holds(f);
  } else if (contents == RecordingContents::Pictures) {
    words.text = f.stopped_because ? "What was recorded is saved in " + f.file : "Recording saved: " + f.file;
  } else if (contents == RecordingContents::NoPictures) {
    words.text = kNothingRecordedText;
  } else {
    words.text = recording_unchecked_text(f.file);
  }
  // What a file cut short lacks is said by how much it holds: the pictures
  // that never reached its FFmpeg are no sign of a slow computer then.
  const bool finished_whole = !f.cut_short && !f.finish_failure;
  // Pictures and sound are said apart: a picture missing leaves the one
  // before it standing, sound missing is a silence.
  const bool sound_missing = f.sound_missing_s > 0.0;
  const auto seconds_text = [](double s) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", std::max(0.1, s));
    return std::string(seconds) + " s";
  };
  const bool said_whole = contents == RecordingContents::Pictures && finished_whole;
  if ((f.dropped > 0 || sound_missing) && said_whole) {
    std::string missing;
    if (f.dropped > 0) missing = std::to_string(f.dropped) + (f.dropped == 1 ? " picture" : " pictures");
    if (sound_missing) missing += (missing.empty() ? "" : " and ") + seconds_text(f.sound_missing_s) + " of sound";
    const bool one = sound_missing ? f.dropped == 0 : f.dropped == 1;
    words.text += ". The computer could not keep up: " + missing + (one ? " is" : " are") + " missing from it";
  }
  // Sound that waited in its file and could not be read back (the file was
  // damaged or taken away) is no sign of a slow computer: said on its own.
  const bool sound_unreadable = f.sound_unreadable_s > 0.0;
  if (sound_unreadable && said_whole) {
    words.text += ". " + seconds_text(f.sound_unreadable_s) +
                  " of sound is silent in it: the sound file kept beside the recording could not be read back";
  }
  // Anything short of the whole service is an error the operator must not miss.
  words.error = f.stopped_because || !finished_whole || f.dropped > 0 || sound_missing || sound_unreadable ||
                contents != RecordingContents::Pictures;
  if (f.stopped_because) words.text = "Recording stopped: " + *f.stopped_because + ". " + words.text;
  return words;
}

std::string falling_behind_text(bool hd1080, bool live) {
  return std::string(live ? kFallingBehindStart : kFallingBehindRecordingStart) +
         (hd1080 ? ": choose a smaller picture size or a lower bitrate in Stream setup, and close other programs"
                 : ": choose a lower bitrate in Stream setup and close other programs");
}

namespace {

std::string name_list(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

}  // namespace

std::string no_destination_ready_text(const std::vector<Destination>& destinations) {
  for (const Destination& d : destinations) {
    if (!d.enabled || trimmed_key(d.key).empty()) continue;
    // The key is there, so adding a destination is not what is missing.
    if (trim_unicode(d.server).empty()) {
      return "The server address is empty: paste it in Stream setup (" + d.name + ").";
    }
    if (auto problem = destination_address_problem(d.server, d.key)) return *problem + " (" + d.name + ").";
  }
  return "Add a destination and paste its stream key first.";
}

namespace {

// ---- Why a start failed, as FFmpeg's lines say ----

// FFmpeg opens its inputs, then its outputs, then its encoder: a start can
// fail at any of them, and only the outputs are the destinations'.
enum class OwnFault { None, Encoder, SoundEncoder, SoundInput, PictureInput, Input };

bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

OwnFault own_fault_of_line(std::string_view line) {
  const auto says = [&](std::string_view words) { return line.find(words) != std::string_view::npos; };
  // 5.1: "Error initializing output stream 0:0 -- Error while opening encoder for
  // output stream #0:0 - …"; 7.1: "[vost#0:0/h264_nvenc @ …] Error while opening
  // encoder - …". An encoder this FFmpeg lacks altogether: "Unknown encoder 'x'".
  // The sound's is its own: 5.1 names its stream ("… for output stream #0:1 - …"),
  // 7.1 heads the line with it ("[aost#0:1/aac @ …]"), and one lacking it names it.
  if (says("Error while opening encoder") || says("Unknown encoder")) {
    const std::string stream = "output stream #" + std::string(kSoundOutputStream);
    const std::string unknown = "Unknown encoder '" + std::string(kSoundEncoder) + "'";
    const bool sound = says("[aost#") || says(stream) || says(unknown);
    return sound ? OwnFault::SoundEncoder : OwnFault::Encoder;
  }
  // 5.1 names the input that failed at the head of its line ("tcp://127.0.0.1:…:
  // Connection refused", "pipe:0: Invalid data found …"); 7.1 says "[in#0 @ …]
  // Error opening input: …" and "Error opening input file tcp://….". The sound
  // comes first on the command line, the pictures second.
  const bool sound = starts_with(line, "tcp://") || says("[in#0 ") || says("Error opening input file tcp://");
  const bool pictures = starts_with(line, "pipe:") || says("[in#1 ") || says("Error opening input file pipe:");
  if (sound && (starts_with(line, "tcp://") || says("Error opening input"))) return OwnFault::SoundInput;
  if (pictures && (starts_with(line, "pipe:") || says("Error opening input"))) return OwnFault::PictureInput;
  if (says("Error opening input")) return OwnFault::Input;
  return OwnFault::None;
}

// The encoder's fault, else the most precise input's, else None.
OwnFault own_start_fault(const std::deque<std::string>& log) {
  OwnFault found = OwnFault::None;
  for (const std::string& line : log) {
    const OwnFault f = own_fault_of_line(line);
    if (f == OwnFault::Encoder || f == OwnFault::SoundEncoder) return f;
    if (f != OwnFault::None && (found == OwnFault::None || found == OwnFault::Input)) found = f;
  }
  return found;
}

// How a destination turned the stream away at its start, as FFmpeg's lines say.
enum class Refusal { Unknown, ConnectionRefused, KeyRefused, ServerRefused, NotFound, NoAnswer };

struct Answer {
  Refusal refusal = Refusal::Unknown;
  std::string server_words;  // what the server said of it, when it said anything
  bool operator==(const Answer&) const = default;
};

// "[rtmp @ …] Server error: Already publishing": the description a server
// sent with its error status, which FFmpeg prints as it came.
constexpr std::string_view kServerError = "Server error: ";
// Longest stretch of a server's words put in a toast: they come from outside.
constexpr std::size_t kServerWordsBytes = 120;

std::string server_words_of(std::string_view line) {
  const std::string_view said = line.substr(line.find(kServerError) + kServerError.size());
  // A character that steers or breaks text (a line break, a direction override,
  // a zero-width one) becomes a space, and an ill-formed piece U+FFFD: the
  // server's words must not reorder, hide or split the rest of the toast.
  std::string plain;
  for (std::size_t i = 0; i < said.size();) {
    const char32_t c = next_code_point(said, i);
    append_utf8(plain, is_control_or_format(c) ? U' ' : c);
  }
  const std::string_view words = trim_unicode(plain);
  std::string out;
  for (std::size_t i = 0; i < words.size();) {
    const std::size_t at = i;
    next_code_point(words, i);
    if (out.size() + (i - at) > kServerWordsBytes) {
      out += "\u2026";
      break;
    }
    out.append(words.substr(at, i - at));
  }
  return out;
}

// The words of a server's answer, lower-cased: runs of letters and digits,
// where any character beyond ASCII stays inside its word.
std::vector<std::string> lower_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char ch : to_lower_full(text)) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b >= 0x80) {
      word += ch;
    } else if (!word.empty()) {
      words.push_back(std::exchange(word, {}));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// A server says its refusal is of the key (or of what it is checked with) in
// words such as "Invalid stream key" or "Authentication failed", as whole
// words ("keyframe" and "author" are not). A key it says is busy ("Stream key
// already in use") is not refused, nor is anything else it refuses ("Already
// publishing", an application it does not serve): pasting the key again
// would mend nothing.
bool refuses_the_key(std::string_view said) {
  const std::vector<std::string> words = lower_words(said);
  const auto has = [&](std::string_view w) { return std::find(words.begin(), words.end(), w) != words.end(); };
  const auto has_two = [&](std::string_view first, std::string_view second) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i] == first && words[i + 1] == second) return true;
    }
    return false;
  };
  if (has("already") || has("busy") || has_two("in", "use") || has_two("being", "used")) return false;
  constexpr std::string_view kKeyWords[] = {
      "key", "keys", "streamkey", "streamkeys", "auth", "authenticate", "authenticated", "authentication", "authorize", "authorized",
      "authorization", "authorise", "authorised", "authorisation", "unauthorized", "unauthorised",
      "unauthenticated", "password", "passwords", "credential", "credentials"};
  return std::any_of(std::begin(kKeyWords), std::end(kKeyWords), has);
}

// `server_said`: the words of the newest "Server error" line before this one.
Answer answer_of_line(const std::string& line, const std::optional<std::string>& server_said) {
  const auto says = [&](std::string_view words) { return line.find(words) != std::string::npos; };
  // A server that answers a publish with an error status makes FFmpeg fail
  // with "Operation not permitted", one that rejects the connection with
  // "Unknown error occurred"; the same words of a warning alone (a server that
  // refuses an optional call) end nothing.
  if (server_said && (says("Operation not permitted") || says("Unknown error occurred"))) {
    return {refuses_the_key(*server_said) ? Refusal::KeyRefused : Refusal::ServerRefused, *server_said};
  }
  if (says("Connection refused")) return {Refusal::ConnectionRefused, {}};
  if (says("Failed to resolve hostname") || says("Name or service not known") || says("No such host is known") ||
      says("No address associated with hostname")) {
    return {Refusal::NotFound, {}};
  }
  if (says("timed out")) return {Refusal::NoAnswer, {}};
  return {};
}

// What FFmpeg's lines say of why its outputs failed; Unknown when they say
// nothing known, or more than one thing (which destination said which is not known).
Answer start_answer(const std::deque<std::string>& log) {
  std::optional<std::string> server_said;
  std::optional<Answer> found;
  for (const std::string& line : log) {
    if (line.find(kServerError) != std::string::npos) {
      server_said = server_words_of(line);
      continue;
    }
    Answer a = answer_of_line(line, server_said);
    if (a.refusal == Refusal::Unknown) continue;
    if (found && *found != a) return {};
    found = std::move(a);
  }
  return found.value_or(Answer{});
}

// What a refusal leaves the operator to mend.
enum class Mend { Address, Key, AddressAndKey };

struct RefusalWords {
  Refusal refusal;
  std::string_view one;   // after "the server of NAME"
  std::string_view many;  // after "the servers of A and B"
  Mend mend;
};

// Every refusal said at a start, in one place.
constexpr RefusalWords kRefusalWords[] = {
    {Refusal::ConnectionRefused, " refused the connection", " refused the connection", Mend::Address},
    {Refusal::KeyRefused, " refused the stream key", " refused the stream keys", Mend::Key},
    {Refusal::ServerRefused, " refused the stream", " refused the stream", Mend::AddressAndKey},
    {Refusal::NotFound, " was not found", " were not found", Mend::Address},
    {Refusal::NoAnswer, " did not answer", " did not answer", Mend::Address},
};

// "the encoder "NVIDIA graphics card"", as "Quality & FFmpeg" lists it.
std::string encoder_named(std::string_view encoder) {
  const std::string label = encoder_label(encoder);
  return "the encoder \"" + (label == "Other" && !encoder.empty() ? std::string(encoder) : label) + "\"";
}

constexpr std::string_view kOwnWords = " (FFmpeg's own words are under \"Live encoder messages\")";

// A reason of our own after "could not start: ", as the middle of a sentence.
std::string mid_sentence(std::string reason) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  // "The encoder …" becomes "the encoder …"; "FFmpeg …" stays as it is.
  if (reason.size() > 1 && upper(reason[0]) && lower(reason[1])) reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

}  // namespace

std::optional<std::string> start_fault_text(const std::deque<std::string>& log, std::string_view encoder) {
  constexpr std::string_view kQuality = " in Stream setup, under \"Quality & FFmpeg\"";
  const OwnFault fault = own_start_fault(log);
  if (fault == OwnFault::None) return std::nullopt;
  if (fault == OwnFault::Encoder) {
    return encoder_named(encoder) + " could not be opened on this computer. Choose another encoder" +
           std::string(kQuality);
  }
  // The sound's encoder is not the operator's to choose: another FFmpeg is what mends it.
  if (fault == OwnFault::SoundEncoder) {
    return "FFmpeg could not open its sound encoder \"" + std::string(kSoundEncoder) + "\". Choose another FFmpeg" +
           std::string(kQuality);
  }
  const std::string_view what = fault == OwnFault::SoundInput     ? "the sound"
                                : fault == OwnFault::PictureInput ? "the pictures"
                                                                  : "what";
  return "FFmpeg could not open " + std::string(what) + " Vesperine sends it. Try again, or choose another FFmpeg" +
         std::string(kQuality);
}

std::string live_stopped_text(const StreamStatus& status, const std::string& reason,
                              const std::vector<std::string>& stopped, bool under_way, std::string_view encoder) {
  constexpr std::string_view kStopped = "The live stream stopped: ";
  const bool failed = status.phase == StreamPhase::Failed;
  // Before FFmpeg's first output no viewer saw anything: the stream never started.
  if (failed && !under_way) {
    if (auto fault = start_fault_text(status.log, encoder)) {
      return "The live stream could not start: " + *fault + std::string(kOwnWords);
    }
  }
  // Only a line of FFmpeg's own is put in other words: ours already are plain.
  const bool ffmpegs_line = std::find(status.log.begin(), status.log.end(), reason) != status.log.end();
  if (!failed || !ffmpegs_line || stopped.empty()) {
    return under_way ? std::string(kStopped) + reason
                     : "The live stream could not start: " + (ffmpegs_line ? reason : mid_sentence(reason));
  }
  const bool one = stopped.size() == 1;
  const std::string address = one ? "its server address" : "their server addresses";
  const std::string key = one ? "its stream key" : "their stream keys";
  const std::string keys_word = one ? "stream key" : "stream keys";
  const std::string connection = " in Stream setup, and the internet connection";
  if (under_way) {
    return std::string(kStopped) + name_list(stopped) + " stopped taking it. Check " + address + " and " + keys_word +
           connection + std::string(kOwnWords);
  }
  // FFmpeg never put anything out, so no viewer saw the stream: what the
  // server answered says what to mend.
  const Answer answer = start_answer(status.log);
  const auto words = std::find_if(std::begin(kRefusalWords), std::end(kRefusalWords),
                                  [&](const RefusalWords& w) { return w.refusal == answer.refusal; });
  if (words == std::end(kRefusalWords)) {
    return "The live stream could not start: " + name_list(stopped) + " did not take it. Check " + address + " and " +
           keys_word + connection + std::string(kOwnWords);
  }
  std::string text = "The live stream could not start: " + std::string(one ? "the server of " : "the servers of ") +
                     name_list(stopped) + std::string(one ? words->one : words->many);
  if (!answer.server_words.empty()) text += ", saying \"" + answer.server_words + "\"";
  switch (words->mend) {
    case Mend::Address: text += ". Check " + address + connection; break;
    case Mend::Key: text += ". Paste " + key + " again in Stream setup, and check " + address; break;
    case Mend::AddressAndKey: text += ". Check " + address + " and " + keys_word + " in Stream setup"; break;
  }
  return text + std::string(kOwnWords);
}

bool waits_on_destination(const StartLook& start) {
  return !start.not_answering.empty() || (start.waited_s >= kSlowToAnswerS && start.silent_s >= kSilentOnOutputS);
}

std::string still_starting_text(const StartLook& start) {
  constexpr std::string_view kStart = "The stream is still starting: ";
  if (!start.not_answering.empty()) {
    return std::string(kStart) + name_list(start.not_answering) + " did not answer";
  }
  if (waits_on_destination(start)) return std::string(kStart) + "a destination is slow to answer";
  // FFmpeg is at work on its first seconds: how long that takes is the
  // computer's, and nothing here says why.
  return std::string(kStart) + "FFmpeg has not sent anything yet";
}

std::string held_by_destination_text(const std::vector<std::string>& names) {
  const std::string list = name_list(names);
  if (list.empty()) {
    return "The stream had to wait for one of its destinations, so some pictures were lost: check the "
           "destinations' addresses in Stream setup and the internet connection";
  }
  return "The stream had to wait for " + list + ", so some pictures were lost: check " +
         (names.size() == 1 ? "its address" : "their addresses") + " in Stream setup and the internet connection";
}

}  // namespace vesperine
