// Background jobs: answers are applied on the UI thread when drained, failures
// always report, a job past its time-out is given up and its late answer dropped.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "app/app_support.h"
#include "app/jobs.h"

namespace vesperine {
namespace {

class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override { app = std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path())); }
  // Drains until nothing is pending any more.
  bool drain_all() {
    return test::eventually([&] {
      jobs.drain(*app);
      return jobs.pending() == 0;
    });
  }
  test::TempDir dir;
  test::FakeGui gui;
  std::unique_ptr<App> app;
  std::atomic<int> wakes{0};
  Jobs jobs{[this] { ++wakes; }};
};

TEST_F(JobsTest, AnswersArriveOnDrainAndFailuresStillReport) {
  std::vector<std::string> seen;
  auto record = [&seen](App&, JobResult<int> r) {
    seen.push_back(r.ok() ? std::to_string(*r.value) : "failed: " + r.error);
  };
  JobHandle ok = jobs.run<int>("answer", [] { return 42; }, record);
  jobs.run<int>("throws", []() -> int { throw std::runtime_error("no devices"); }, record);
  jobs.run<int>("throws-other", []() -> int { throw 7; }, record);
  EXPECT_TRUE(ok.pending());
  EXPECT_TRUE(seen.empty());  // nothing is applied before the UI thread drains
  ASSERT_TRUE(drain_all());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"42", "failed: no devices", "failed: the job failed"}));
  EXPECT_FALSE(ok.pending());
  // A job's thread asks for a frame just after handing its answer over.
  EXPECT_TRUE(test::eventually([&] { return wakes.load() >= 3; }));
  EXPECT_FALSE(JobHandle().pending());
}

TEST_F(JobsTest, AJobPastItsTimeOutFailsAndItsLateAnswerIsDropped) {
  test::ScopedManualClock clock;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  int answers = 0;
  std::string error;
  JobHandle slow = jobs.run<int>(
      "slow", [released] { released.wait(); return 1; },
      [&](App&, JobResult<int> r) {
        ++answers;
        if (!r.ok()) error = r.error;
      },
      5.0);
  clock->advance_seconds(4.0);
  jobs.drain(*app);
  EXPECT_TRUE(slow.pending());
  clock->advance_seconds(2.0);
  EXPECT_EQ(jobs.drain(*app), 1u);
  EXPECT_FALSE(slow.pending());
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(error.empty());
  release.set_value();
  EXPECT_TRUE(jobs.wait_finished(slow, 15.0));
  jobs.drain(*app);
  EXPECT_EQ(answers, 1);  // the late answer changes nothing
}

TEST_F(JobsTest, ADoneMayStartTheNextJobAndWaitingSeesTheAnswerArrive) {
  std::vector<int> order;
  jobs.run<int>("first", [] { return 1; }, [&](App&, JobResult<int> r) {
    order.push_back(*r.value);
    jobs.run<int>("second", [] { return 2; }, [&](App&, JobResult<int> r2) { order.push_back(*r2.value); });
  });
  ASSERT_TRUE(drain_all());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  JobHandle held = jobs.run<int>("held", [released] { released.wait(); return 3; }, [](App&, JobResult<int>) {});
  EXPECT_FALSE(jobs.wait_finished(held, 0.05));
  release.set_value();
  EXPECT_TRUE(jobs.wait_finished(held, 15.0));
  EXPECT_TRUE(held.pending());  // arrived, not yet applied
  jobs.drain(*app);
  EXPECT_FALSE(held.pending());
}

}  // namespace
}  // namespace vesperine
