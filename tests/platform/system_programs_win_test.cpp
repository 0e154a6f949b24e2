// The system's own programs that the program starts (cmd for the privacy pages,
// PowerShell for the display and window lists) come from the system folder. The
// zip is often unpacked into Downloads, beside whatever "cmd.exe" landed there,
// and Windows looks beside the program and in the current folder before its own
// folder when a program is started by its bare name.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/camera_access.h"
#include "platform/display_list.h"
#include "platform/process.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

namespace fs = std::filesystem;

fs::path own_program() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fs::path(path);
}

// Sets the current folder for a scope.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~CurrentFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// The helper's own program sits in "app" beside "current", the folder it works in.
constexpr const char* kHelper = "SystemProgramsHelper.DISABLED_StartsCmdAndPowerShell";

// Run only by the next test, from a copy of this program among planted programs:
// starts cmd and PowerShell as the program does and waits for them to end.
TEST(SystemProgramsHelper, DISABLED_StartsCmdAndPowerShell) {
  if (!::testing::GTEST_FLAG(also_run_disabled_tests)) GTEST_SKIP() << "only run by the test that needs it";
  CurrentFolder current(own_program().parent_path().parent_path() / "current");
  // Both lists run PowerShell and wait for it.
  system_display_lines();
  system_window_lines();
  // The privacy page is opened without waiting; here its command is waited for.
  auto cmd = spawn_process(privacy_settings_command(false), {});
  ASSERT_TRUE(cmd.ok()) << cmd.error;
  ASSERT_TRUE(cmd.process->wait_for(120000).has_value()) << "cmd did not end";
}

TEST(SystemPrograms, PlantedCmdAndPowerShellAreNeverStarted) {
  test::TempDir dir;
  const fs::path app = dir.path() / "app", current = dir.path() / "current";
  fs::create_directories(app);
  fs::create_directories(current);
  // Each planted program leaves a mark in the current folder, named for where it was planted.
  std::vector<std::string> marks;
  for (const auto& [folder, where] : {std::pair{app, "beside-the-program"}, std::pair{current, "current-folder"}}) {
    for (const char* name : {"cmd", "powershell"}) {
      const std::string mark = std::string(where) + "-" + name + ".ran";
      test::stand_in_program(folder, name, "touch " + mark + "\n");
      marks.push_back(mark);
    }
  }
  // The plants work: a bare name finds one, and its mark shows.
  {
    CurrentFolder in(current);
    auto bare = spawn_process({"cmd", "/C", "exit", "0"}, {});
    ASSERT_TRUE(bare.ok()) << bare.error;
    bare.process->wait();
    ASSERT_TRUE(fs::exists(current / "current-folder-cmd.ran")) << "the planted cmd.exe did not leave its mark";
    fs::remove(current / "current-folder-cmd.ran");
  }

  const fs::path copy = app / own_program().filename();
  fs::copy_file(own_program(), copy);
  SpawnOptions options;
  options.stdout_mode = Stdio::Pipe;
  auto helper = spawn_process({copy.string(), "--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + kHelper},
                              options);
  ASSERT_TRUE(helper.ok()) << helper.error;
  std::string output;
  {
    UniqueFd out = helper.process->take_stdout();
    char buffer[4096];
    for (long n; (n = read_some(out.get(), buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  }
  const auto status = helper.process->wait_for(300000);
  ASSERT_TRUE(status.has_value()) << output;
  EXPECT_TRUE(status->success()) << output;
  for (const std::string& mark : marks) EXPECT_FALSE(fs::exists(current / mark)) << "a planted program ran: " << mark;
}

}  // namespace
}  // namespace vesperine
