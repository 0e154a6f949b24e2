#pragma once
// Work the UI must not wait for (device and display lists, camera searches,
// connection checks, FFmpeg probes, saving, file dialogs) runs as a job: `work`
// on a thread of its own, named after the job, and `done` on the UI thread when
// the per-frame update drains the service. A job that throws, cannot get a
// thread, or runs past its time-out still reports, as a failure, so nothing
// waits for an answer that never comes.
//
// Only the UI thread calls run, drain and wait. `work` must not touch the App:
// it gets copies of what it needs and returns a value; `done` applies it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesperine {

class App;

// A job's answer: a value, or why there is none.
template <class T>
struct JobResult {
  std::optional<T> value;
  std::string error;  // set when value is none
  bool ok() const { return value.has_value(); }
};

class Jobs;

// Tells whether a job's answer is still to be applied. Cheap to copy; an empty
// handle is never pending.
class JobHandle {
 public:
  JobHandle() = default;
  bool pending() const;

 private:
  friend class Jobs;
  struct State;
  explicit JobHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Jobs {
 public:
  // `wake` is called from a job's thread when it finishes, to ask the UI for a frame.
  explicit Jobs(std::function<void()> wake = {});
  ~Jobs();
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // Starts `work` on a new thread called `name`. `timeout_s` > 0: when no answer
  // came within that time, `done` gets the failure "took too long" and a late
  // answer is dropped (the thread itself cannot be stopped: work that can hang
  // must bound itself, as every process probe does).
  template <class T>
  JobHandle run(std::string name, std::function<T()> work, std::function<void(App&, JobResult<T>)> done,
                double timeout_s = 0.0) {
    auto finish = std::make_shared<Finish<T>>(std::move(done));
    return start(std::move(name),
                 [work = std::move(work), finish]() -> Applier {
                   auto result = std::make_shared<JobResult<T>>();
                   try {
                     result->value.emplace(work());
                   } catch (const std::exception& e) {
                     result->error = e.what();
                     if (result->error.empty()) result->error = "the job failed";
                   } catch (...) {
                     result->error = "the job failed";
                   }
                   return [finish, result](App& app) { finish->done(app, std::move(*result)); };
                 },
                 [finish](App& app, std::string why) {
                   JobResult<T> failed;
                   failed.error = std::move(why);
                   finish->done(app, std::move(failed));
                 },
                 timeout_s);
  }

  // UI thread, once per frame: applies the answers that arrived, in the order
  // they arrived, and the failures of jobs past their time-out. A `done` may
  // start new jobs. Returns how many answers were applied.
  std::size_t drain(App& app);

  // Jobs whose answer is not applied yet.
  std::size_t pending() const;

  // Blocks until the job's answer has arrived (not applied) or the time passed;
  // for the save at exit, which must not race a save still under way.
  bool wait_finished(const JobHandle& job, double timeout_s);

 private:
  using Applier = std::function<void(App&)>;
  template <class T>
  struct Finish {
    std::function<void(App&, JobResult<T>)> done;
  };
  struct Shared;

  JobHandle start(std::string name, std::function<Applier()> work, std::function<void(App&, std::string)> fail,
                  double timeout_s);

  std::shared_ptr<Shared> shared_;
};

}  // namespace vesperine
