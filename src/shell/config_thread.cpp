/*
 * Runs a configuration builder on a thread of its own with the requested stack size and hands back
 * its result. The job lives on the caller's stack and the caller joins the thread before reading
 * it; a failing builder's error text is extended with a note about the context build.
 */
#include "shell/config_thread.h"

#include <pthread.h>

#include <fmt/format.h>

namespace tarnwick::shell {
namespace {

struct ContextJob {
  const std::function<Result<AppConfig>()>* construct;
  // Stays a failure if the thread never writes a result.
  Result<AppConfig> result = fail("generated application context was not built");
};

void* run_config_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "tarnwick-config");
  job->result = (*job->construct)();
  return nullptr;
}

int start_thread(pthread_t* thread, std::size_t stack_bytes, ContextJob* job) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes)) return error;
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  if (!error) error = pthread_create(thread, &attributes, run_config_job, job);
  pthread_attr_destroy(&attributes);
  return error;
}

}  // namespace

Result<AppConfig> build_on_config_thread(const std::function<Result<AppConfig>()>& construct,
                                         std::size_t stack_bytes) {
  ContextJob job{&construct};
  pthread_t thread;
  if (int error = start_thread(&thread, stack_bytes, &job)) {
    return fail(Error::system(error, "unable to create thread with 8MiB stack: "));
  }
  // The thread holds a pointer to job, which lives in this frame, so the join must come before any
  // return.
  pthread_join(thread, nullptr);
  if (!job.result) {
    return fail(Error(fmt::format("{}\ngenerated application context failed during its creation",
                                  job.result.error().text())));
  }
  return std::move(job.result);
}

}  // namespace tarnwick::shell
