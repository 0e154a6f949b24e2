// Sections: ---- Page ---- | ---- Adding a Bible file ---- | ---- Carrying out ----

#include "ui_setup/church_page.h"

#include <imgui.h>

#include "app/actions.h"
#include "app/app.h"
#include "app/count_text.h"
#include "app/widgets/widgets.h"
#include "engine/operations.h"
#include "platform/file_io.h"
#include "platform/text_path.h"
#include "ui_setup/setup_texts.h"

namespace vesperine {

// ---- Page ----

ChurchAction church_page(Settings& settings, const std::vector<Bible>& bibles, const std::string& bible_status) {
  ChurchAction action;
  caption_label("Church name");
  action.name_changed = text_field("##church", "", settings.church_name, 320.0f);
  probe_item("Church name");
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  caption_label("Bibles");
  ImGui::PushFont(font_for(Family::Body, 13.0f));
  for (const Bible& bible : bibles) {
    const std::string line = bible_list_line(bible);
    ImGui::TextUnformatted(line.c_str());
    probe_item(line);
  }
  ImGui::PopFont();
  hint_text(
      "The World English Bible and King James Version are public domain and built in. Many more public domain Bibles "
      "in other languages are free from https://ebible.org/download.php: download the 'VPL' text file, then add it "
      "here.");
  if (action_button("Add a Bible file (VPL .txt)…")) action.add_bible = true;
  if (!bible_status.empty()) {
    ImGui::PushFont(font_for(Family::Body, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::amber));
    ImGui::TextWrapped("%s", bible_status.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    probe_item(bible_status);
  }
  hint_text("Copyrighted translations (for example NIV or ESV) need permission from their publisher before you project "
            "or stream them.");
  return action;
}

// ---- Adding a Bible file ----

BibleFileOutcome read_bible_file_for_adding(const std::filesystem::path& path, const std::filesystem::path& folder) {
  BibleFileOutcome out;
  out.stem = path.has_filename() ? bible_file_stem(path) : std::string();
  if (out.stem.empty()) out.stem = "bible";
  BibleFileText file = read_bible_file(path);
  if (!file.text) {
    out.read_error = file.error.empty() ? "unknown error" : file.error;
    return out;
  }
  out.bible = parse_vpl("", out.stem, *file.text);
  if (!out.bible) return out;
  // Only a file that is a Bible replaces the copy kept from an earlier file of this name.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path target = folder / path_from_utf8(out.stem + ".txt");
  const std::filesystem::path temp = folder / path_from_utf8("." + out.stem + ".txt.part");
  out.copy_kept = replace_file_durably(temp, target, *file.text);
  if (!out.copy_kept) std::filesystem::remove(temp, ec);
  return out;
}

std::string add_bible_outcome(std::vector<Bible>& bibles, std::string& translation, BibleFileOutcome outcome,
                              const std::filesystem::path& folder) {
  if (!outcome.read_error.empty()) return "Couldn't read the file: " + outcome.read_error;
  if (!outcome.bible) return "That file doesn't look like a verse-per-line Bible";
  remove_bible(bibles, outcome.stem);
  outcome.bible->code = unique_bible_code(bibles, bible_code_from_file(outcome.stem));
  outcome.bible->built_in = false;
  bibles.push_back(std::move(*outcome.bible));
  assign_file_bible_codes(bibles, translation);
  const Bible& added = bibles.back();
  std::string status = "Added " + added.code + " with " + count_text(added.verses.size(), "verse");
  if (!outcome.copy_kept) {
    status += " for this session only: couldn't keep a copy in " + utf8_of(folder) +
              ", so it won't be there after a restart";
  }
  return status;
}

void add_bible_file(App& app) {
  open_file_dialog(app, FileDialogRequest{FileDialogKind::OneFile, "Add a Bible file", "Verse-per-line Bible", {"txt"}},
                   [](App& app, FileDialogAnswer answer) {
                     if (answer.paths.empty()) return;  // cancelled: nothing changes
                     const std::filesystem::path path = path_from_utf8(answer.paths.front());
                     const std::filesystem::path folder = app.saved_file.dir() / "bibles";
                     // Reading and parsing up to 64 MB stays off the UI thread.
                     app.ui.setup.bible_file = app.jobs.run<BibleFileOutcome>(
                         "bible-file", [path, folder] { return read_bible_file_for_adding(path, folder); },
                         [folder](App& app, JobResult<BibleFileOutcome> outcome) {
                           if (!outcome.value) {
                             app.bible_file_status = "Couldn't read the file: " + outcome.error;
                             return;
                           }
                           app.bible_file_status = add_bible_outcome(app.bibles, app.settings.translation,
                                                                     std::move(*outcome.value), folder);
                         });
                   });
}

// ---- Carrying out ----

void apply_church(App& app, const ChurchAction& action) {
  if (action.name_changed) set_logo_text(*app.engine, app.settings.church_name);
  if (action.add_bible && !app.ui.setup.bible_file.pending()) add_bible_file(app);
}

void church_page(App& app) {
  apply_church(app, church_page(app.settings, app.bibles, app.bible_file_status));
}

}  // namespace vesperine
