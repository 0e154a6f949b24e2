#include "app/jobs.h"

#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/thread_name.h"

namespace vesperine {

// Shared by the service and every job's thread; a thread that ends after the
// App is gone drops its answer here.
struct JobHandle::State {
  std::function<void(App&, std::string)> fail;  // UI thread only
  std::optional<double> deadline;               // program clock; UI thread only
  bool applied = false;                         // UI thread only
  bool arrived = false;                         // guarded by Shared::mutex
};

struct Jobs::Shared {
  std::mutex mutex;
  std::condition_variable arrived;
  // guarded by mutex: answers not applied yet, in arrival order
  std::vector<std::pair<std::shared_ptr<JobHandle::State>, Applier>> answers;
  std::function<void()> wake;  // immutable after construction
  // UI thread only: jobs whose answer is not applied yet
  std::vector<std::shared_ptr<JobHandle::State>> open;
};

bool JobHandle::pending() const { return state_ && !state_->applied; }

Jobs::Jobs(std::function<void()> wake) : shared_(std::make_shared<Shared>()) { shared_->wake = std::move(wake); }

Jobs::~Jobs() = default;

JobHandle Jobs::start(std::string name, std::function<Applier()> work, std::function<void(App&, std::string)> fail,
                      double timeout_s) {
  auto state = std::make_shared<JobHandle::State>();
  state->fail = std::move(fail);
  if (timeout_s > 0.0) state->deadline = clock_seconds() + timeout_s;
  shared_->open.push_back(state);
  try {
    std::thread([shared = shared_, state, name = std::move(name), work = std::move(work)] {
      name_this_thread(name);
      Applier apply = work();
      {
        std::lock_guard lock(shared->mutex);
        state->arrived = true;
        shared->answers.emplace_back(state, std::move(apply));
      }
      shared->arrived.notify_all();
      if (shared->wake) shared->wake();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the job reports its failure on the next drain.
    std::lock_guard lock(shared_->mutex);
    state->arrived = true;
    shared_->answers.emplace_back(state, [state](App& app) { state->fail(app, "no thread could be started for it"); });
  }
  return JobHandle(state);
}

std::size_t Jobs::drain(App& app) {
  std::vector<std::pair<std::shared_ptr<JobHandle::State>, Applier>> answers;
  {
    std::lock_guard lock(shared_->mutex);
    answers.swap(shared_->answers);
  }
  std::size_t applied = 0;
  for (auto& [state, apply] : answers) {
    if (state->applied) continue;  // it already failed on its time-out
    state->applied = true;
    apply(app);
    ++applied;
  }
  const double now = clock_seconds();
  std::vector<std::shared_ptr<JobHandle::State>> late;
  for (const auto& state : shared_->open) {
    if (!state->applied && state->deadline && now > *state->deadline) late.push_back(state);
  }
  for (const auto& state : late) {
    state->applied = true;
    state->fail(app, "it took too long and was given up");
    ++applied;
  }
  std::erase_if(shared_->open, [](const auto& state) { return state->applied; });
  return applied;
}

std::size_t Jobs::pending() const { return shared_->open.size(); }

bool Jobs::wait_finished(const JobHandle& job, double timeout_s) {
  if (!job.state_ || job.state_->applied) return true;
  std::unique_lock lock(shared_->mutex);
  return shared_->arrived.wait_for(lock, std::chrono::duration<double>(timeout_s),
                                   [&] { return job.state_->arrived; });
}

}  // namespace vesperine
