// Batch compression through the dispatcher, the way the page runs it: events per file, results
// in input order, one batch at a time, cancellation, per-file passwords and mirrored folders.
#include <gtest/gtest.h>

#include <future>
#include <new>
#include <set>
#include <thread>

#include "backend_fixtures.h"
#include "detail/async_runtime.h"
#include "detail/batch.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using backend::Json;
using fixtures::Event;
using nlohmann::json;

// Builds the compress_pdfs arguments with quality "balanced" and both switches off; tests add
// password, filePasswords or inputRoot on top.
json batch_args(const std::vector<fs::path>& inputs, const fs::path& output_dir) {
  json paths = json::array();
  for (const auto& input : inputs) paths.push_back(input.string());
  return {{"paths", paths},
          {"outputDir", output_dir.string()},
          {"quality", "balanced"},
          {"preserveEncryption", false},
          {"preserveStructure", false}};
}

// Every file has a start event (result null) before its end event, from the batch's events.
void expect_start_then_end(const std::vector<Event>& events, size_t total,
                           const std::set<size_t>& started) {
  // For each file index, the order of its event kinds. A correct file yields exactly {false,
  // true}; a missing start, a doubled event or an end before the start all fail.
  std::map<size_t, std::vector<bool>> per_file;  // true: end event
  for (const auto& event : events) {
    // Every event must be a compression-progress event carrying the batch's total.
    ASSERT_EQ(event.name, "compression-progress");
    ASSERT_EQ(event.payload["total"], total);
    const size_t index = event.payload["index"];
    per_file[index].push_back(!event.payload["result"].is_null());
  }
  std::set<size_t> seen;
  for (const auto& [index, kinds] : per_file) {
    EXPECT_EQ(kinds, (std::vector<bool>{false, true})) << "file " << index;
    seen.insert(index);
  }
  // The files that had events must be exactly the expected set: all indices after a full run, the
  // started ones after a cancel.
  EXPECT_EQ(seen, started);
}

// Each test gets its own temporary folder and JobControl. TearDown waits for the async runtime to
// go idle, so no late task of one test touches the next test or a deleted folder.
class Batch : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  backend::JobControl control;

  // Seeds are i+1, so every file's image differs.
  std::vector<fs::path> photos(size_t count, const std::string& prefix = "photo") {
    std::vector<fs::path> inputs;
    for (size_t i = 0; i < count; ++i) {
      inputs.push_back(fixtures::photo_pdf(folder / (prefix + std::to_string(i) + ".pdf"),
                                           static_cast<unsigned>(i + 1)));
    }
    return inputs;
  }

  void TearDown() override { backend::detail::async_runtime::wait_idle(); }
};

// There are thirteen inputs: twelve photos plus a second photo3.pdf from another folder.
TEST_F(Batch, TwelveFilesOnFourWorkers) {
  auto inputs = photos(12);
  // Two inputs share a file name from different folders; their outputs must differ.
  fs::create_directory(folder / "other");
  inputs.push_back(fixtures::photo_pdf(folder / "other" / "photo3.pdf", 99));
  std::mutex mutex;
  std::set<std::thread::id> emitters;
  // on_event records the thread that emitted each event, to count the workers in use.
  auto call = fixtures::invoke_json("compress_pdfs", batch_args(inputs, folder / "out"), &control,
                                    nullptr, [&](const Event&) {
                                      std::lock_guard lock(mutex);
                                      emitters.insert(std::this_thread::get_id());
                                    });
  ASSERT_TRUE(call.answer.has_value()) << fixtures::error_of(call.answer);
  const Json& results = *call.answer;
  ASSERT_EQ(results.size(), inputs.size());
  std::set<std::string> outputs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(results[i]["inputPath"], inputs[i].string());
    ASSERT_TRUE(results[i]["success"].get<bool>()) << results[i].dump();
    outputs.insert(results[i]["outputPath"].get<std::string>());
    EXPECT_TRUE(fixtures::qpdf_check(results[i]["outputPath"].get<std::string>()));
  }
  EXPECT_EQ(outputs.size(), inputs.size());
  // Two inputs both named photo3 need distinct outputs, so one of them takes the "-2" suffix.
  EXPECT_TRUE(outputs.contains((folder / "out" / "photo3-compressed-2.pdf").string()));
  std::set<size_t> all;
  for (size_t i = 0; i < inputs.size(); ++i) all.insert(i);
  expect_start_then_end(call.events, inputs.size(), all);
  // Each end event carries the same record as the answer.
  for (const auto& event : call.events) {
    if (!event.payload["result"].is_null()) {
      EXPECT_EQ(event.payload["result"]["outputPath"],
                results[event.payload["index"].get<size_t>()]["outputPath"]);
    }
  }
  // The worker cap is four (see WorkerCount). Parallelism is only required when the machine has at
  // least four processors.
  EXPECT_LE(emitters.size(), 4u);
  if (std::thread::hardware_concurrency() >= 4) {
    EXPECT_GE(emitters.size(), 2u);
  }
  // Once the batch has answered, no job is running, so a cancel finds nothing and answers false.
  EXPECT_FALSE(backend::detail::cancel_compression(&control));
}

TEST_F(Batch, CancelInTheMiddle) {
  const auto inputs = photos(12);
  std::atomic<bool> asked{false};
  std::atomic<int> cancel_answers{0};
  auto call = fixtures::invoke_json("compress_pdfs", batch_args(inputs, folder / "out"), &control,
                                    nullptr, [&](const Event& event) {
                                      // Start events carry a null result. asked.exchange lets only
                                      // the first end event trigger the cancels.
                                      if (event.payload["result"].is_null() || asked.exchange(true))
                                        return;
                                      // As the page does: a call of cancel_compression while the
                                      // batch runs.
                                      for (int i = 0; i < 2; ++i) {
                                        auto cancel =
                                            fixtures::invoke("cancel_compression", "{}", &control);
                                        if (cancel.answer == Json(true)) ++cancel_answers;
                                      }
                                    });
  ASSERT_TRUE(call.answer.has_value()) << fixtures::error_of(call.answer);
  EXPECT_EQ(cancel_answers, 2);
  const Json& results = *call.answer;
  std::set<size_t> started;
  for (const auto& event : call.events) started.insert(event.payload["index"].get<size_t>());
  // Only files that had started appear in the answer, and at least one of the twelve never
  // started.
  ASSERT_EQ(results.size(), started.size());
  EXPECT_LT(results.size(), inputs.size());
  size_t previous = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    const auto& path = results[i]["inputPath"].get<std::string>();
    const size_t index = static_cast<size_t>(
        std::find(inputs.begin(), inputs.end(), fs::path(path)) - inputs.begin());
    EXPECT_TRUE(started.contains(index));
    if (i > 0) {
      // Indices must strictly increase, so the answer keeps input order even with gaps.
      EXPECT_GT(index, previous);
    }
    previous = index;
    if (!results[i]["success"].get<bool>()) {
      // A file that was cut short reports the cancel, not some other error.
      EXPECT_EQ(results[i]["error"], "Compression cancelled");
    }
  }
  expect_start_then_end(call.events, inputs.size(), started);
  // A cancelled file must leave no partial output behind.
  for (const auto& name : fixtures::file_names(folder / "out")) {
    EXPECT_FALSE(name.ends_with(".part")) << name;
  }
  EXPECT_FALSE(backend::detail::cancel_compression(&control));
}

TEST_F(Batch, SecondBatchIsRefusedWhileOneRuns) {
  const auto inputs = photos(3);
  std::promise<void> running;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> first{true};
  // The first event blocks its worker inside the callback until release, which keeps this batch
  // running while the other calls are made.
  auto batch = std::async(std::launch::async, [&] {
    return fixtures::invoke_json("compress_pdfs", batch_args(inputs, folder / "out"), &control,
                                 nullptr, [&](const Event&) {
                                   if (first.exchange(false)) {
                                     running.set_value();
                                     released.wait();
                                   }
                                 });
  });
  // Waits until the batch is inside its first event, so it surely holds the control.
  running.get_future().wait();
  // This uses the same JobControl, so it must be refused before any file starts.
  auto second = fixtures::invoke_json("compress_pdfs", batch_args(inputs, folder / "o2"), &control);
  EXPECT_EQ(fixtures::error_of(second.answer), "A compression job is already running");
  EXPECT_TRUE(second.events.empty());
  // An empty batch does not look at the running one.
  auto empty = fixtures::invoke_json("compress_pdfs", batch_args({}, folder / "o3"), &control);
  EXPECT_EQ(empty.answer, Json::array());
  release.set_value();
  auto done = batch.get();
  ASSERT_TRUE(done.answer.has_value()) << fixtures::error_of(done.answer);
  EXPECT_EQ(done.answer->size(), 3u);
  // The refusal comes before the output folder would be created.
  EXPECT_FALSE(fs::exists(folder / "o2"));
  // Once answered, a new batch starts normally.
  auto again = fixtures::invoke_json("compress_pdfs", batch_args(inputs, folder / "o4"), &control);
  ASSERT_TRUE(again.answer.has_value()) << fixtures::error_of(again.answer);
  EXPECT_EQ(again.answer->size(), 3u);
}

TEST_F(Batch, BrokenJobControl) {
  // A throw inside running.with leaves the control unusable, as the next three expectations show.
  EXPECT_THROW(control.running.with([](auto&) { throw std::runtime_error("holder died"); }),
               std::runtime_error);
  const auto inputs = photos(1);
  auto call = fixtures::invoke_json("compress_pdfs", batch_args(inputs, folder / "out"), &control);
  EXPECT_EQ(fixtures::error_of(call.answer), "Compression state is unavailable");
  EXPECT_EQ(fixtures::invoke("cancel_compression", "{}", &control).answer, Json(false));
  // The failure comes before the output folder would be made.
  EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST_F(Batch, PerFilePasswords) {
  fixtures::WriteOptions locked;
  locked.encryption = fixtures::Encryption::aes_256;
  locked.user_password = "right";
  const auto exact = fixtures::photo_pdf(folder / "exact.pdf", 1, 160, locked);
  const auto other_case = fixtures::photo_pdf(folder / "Case.pdf", 2, 160, locked);
  const auto emptied = fixtures::photo_pdf(folder / "emptied.pdf", 3, 160, locked);
  const auto global = fixtures::photo_pdf(folder / "global.pdf", 4, 160, locked);
  auto args = batch_args({exact, other_case, emptied, global}, folder / "out");
  args["password"] = "wrong";
  // Keys are input path strings: exact matches its file, "case.pdf" differs only in case from
  // Case.pdf, and emptied maps to empty text. global has no key and falls to "wrong".
  args["filePasswords"] = {
      {exact.string(), "right"}, {(folder / "case.pdf").string(), "right"}, {emptied.string(), ""}};
  auto call = fixtures::invoke_json("compress_pdfs", args, &control);
  ASSERT_TRUE(call.answer.has_value()) << fixtures::error_of(call.answer);
  const Json& r = *call.answer;
  // exact.pdf works because its own key's password beats the wrong global one.
  EXPECT_TRUE(r[0]["success"].get<bool>()) << r[0].dump();
  EXPECT_EQ(r[1]["errorCode"], "wrong_password");  // the key differs in letter case
  EXPECT_EQ(r[2]["errorCode"], "encrypted_pdf");   // empty text overrides the global one
  EXPECT_EQ(r[3]["errorCode"], "wrong_password");

  // An empty object leaves every input to the global password.
  args = batch_args({global}, folder / "out2");
  args["password"] = "right";
  args["filePasswords"] = json::object();
  call = fixtures::invoke_json("compress_pdfs", args, &control);
  ASSERT_TRUE(call.answer.has_value());
  EXPECT_TRUE((*call.answer)[0]["success"].get<bool>());
}

TEST_F(Batch, PreserveStructureMirrorsSubFolders) {
  fs::create_directories(folder / "in" / "x" / "deep");
  fs::create_directories(folder / "in" / "y");
  const std::vector<fs::path> inputs = {
      fixtures::photo_pdf(folder / "in" / "x" / "a.pdf", 1),
      fixtures::photo_pdf(folder / "in" / "y" / "a.pdf", 2),
      fixtures::photo_pdf(folder / "in" / "x" / "deep" / "a.pdf", 3),
      fixtures::photo_pdf(folder / "in" / "top.pdf", 4),
      fixtures::photo_pdf(folder / "outside.pdf", 5),
  };
  auto args = batch_args(inputs, folder / "out");
  // The trailing slash on the root must not change the mirroring.
  args["inputRoot"] = (folder / "in").string() + "/";
  args["preserveStructure"] = true;
  auto call = fixtures::invoke_json("compress_pdfs", args, &control);
  ASSERT_TRUE(call.answer.has_value()) << fixtures::error_of(call.answer);
  // The deep path keeps both levels. outside.pdf is not under the root, so it lands at the top of
  // the output folder.
  const std::vector<fs::path> expected = {
      folder / "out" / "x" / "a-compressed.pdf", folder / "out" / "y" / "a-compressed.pdf",
      folder / "out" / "x" / "deep" / "a-compressed.pdf", folder / "out" / "top-compressed.pdf",
      folder / "out" / "outside-compressed.pdf"};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*call.answer)[i]["outputPath"], expected[i].string());
  }

  // Without the switch all go to the output folder and same names are numbered.
  args["preserveStructure"] = false;
  args["outputDir"] = (folder / "flat").string();
  call = fixtures::invoke_json("compress_pdfs", args, &control);
  ASSERT_TRUE(call.answer.has_value());
  std::set<std::string> names;
  for (const auto& r : *call.answer) {
    names.insert(fs::path(r["outputPath"].get<std::string>()).filename().string());
  }
  // Which of the three a.pdf inputs gets which number is not fixed, so the names are compared as a
  // set.
  EXPECT_EQ(names,
            (std::set<std::string>{"a-compressed.pdf", "a-compressed-2.pdf", "a-compressed-3.pdf",
                                   "top-compressed.pdf", "outside-compressed.pdf"}));
}

TEST_F(Batch, SamePathTwiceAndBadInputsDoNotStopTheBatch) {
  const auto input = fixtures::photo_pdf(folder / "twice.pdf", 1);
  // The folder must exist so that the path dir.pdf/.. resolves to twice.pdf, giving the same file
  // under a second spelling.
  fs::create_directory(folder / "dir.pdf");
  const std::vector<fs::path> inputs = {input, folder / "missing.pdf",
                                        folder / "dir.pdf" / ".." / "twice.pdf", folder / "dir.pdf",
                                        folder / "spaced name ü 日本.pdf"};
  fixtures::photo_pdf(inputs[4], 2);
  auto call = fixtures::invoke_json("compress_pdfs", batch_args(inputs, folder / "out"), &control);
  ASSERT_TRUE(call.answer.has_value()) << fixtures::error_of(call.answer);
  const Json& r = *call.answer;
  ASSERT_EQ(r.size(), 5u);
  EXPECT_TRUE(r[0]["success"].get<bool>() && r[2]["success"].get<bool>());
  // The same file listed twice still gets two distinct outputs.
  EXPECT_NE(r[0]["outputPath"], r[2]["outputPath"]);
  EXPECT_EQ(r[1]["errorCode"], "invalid_pdf");
  // A folder named like a PDF fails as invalid, the same as a missing file.
  EXPECT_EQ(r[3]["errorCode"], "invalid_pdf");
  // Spaces and non-ASCII characters pass through into the output name.
  EXPECT_EQ(r[4]["outputPath"], (folder / "out" / "spaced name ü 日本-compressed.pdf").string());
}

// Two programs compressing into one folder (the desktop program and a folder watch, say) each
// reserve names of their own; a name the other took meanwhile moves a file on to the next.
TEST_F(Batch, TwoBatchesIntoOneFolderAtOnceBothFinishEveryFile) {
  std::vector<fs::path> inputs;
  for (unsigned i = 0; i < 16; ++i) {
    // Each input sits in its own folder but is named scan.pdf, so every output competes for one
    // name.
    const fs::path from = folder / "in" / std::to_string(i);
    fs::create_directories(from);
    inputs.push_back(fixtures::photo_pdf(from / "scan.pdf", i + 1));
  }
  // A separate control, because a shared one would refuse the second batch (see
  // SecondBatchIsRefusedWhileOneRuns).
  backend::JobControl other_control;
  auto other = std::async(std::launch::async, [&] {
    return fixtures::invoke_json("compress_pdfs", batch_args(inputs, folder / "out"),
                                 &other_control);
  });
  auto mine = fixtures::invoke_json("compress_pdfs", batch_args(inputs, folder / "out"), &control);
  auto theirs = other.get();
  std::set<std::string> outputs;
  for (const auto* call : {&mine, &theirs}) {
    ASSERT_TRUE(call->answer.has_value()) << fixtures::error_of(call->answer);
    ASSERT_EQ(call->answer->size(), inputs.size());
    for (const auto& result : *call->answer) {
      ASSERT_TRUE(result["success"].get<bool>()) << result.dump();
      outputs.insert(result["outputPath"].get<std::string>());
    }
  }
  std::set<std::string> expected;
  // 32 outputs are expected: "scan-compressed.pdf", then suffixes 2 to 32, with no gaps and no
  // duplicates.
  for (size_t n = 1; n <= 2 * inputs.size(); ++n) {
    const std::string name =
        n == 1 ? "scan-compressed.pdf" : "scan-compressed-" + std::to_string(n) + ".pdf";
    expected.insert((folder / "out" / name).string());
  }
  EXPECT_EQ(outputs, expected);
  // The folder holds exactly those files, with no leftover reservations or partial files.
  EXPECT_EQ(fixtures::file_names(folder / "out").size(), 2 * inputs.size());
}

TEST(BatchRules, WorkerCount) {
  struct Case {
    size_t files;
    unsigned processors;
    size_t workers;
  };
  // The cases show workers as the smallest of the file count, the processor count and four, never
  // below one. Zero processors counts as two: {10, 0, 2}.
  const std::vector<Case> cases = {{1, 8, 1}, {10, 2, 2}, {10, 16, 4}, {10, 0, 2},
                                   {3, 8, 3}, {0, 8, 1},  {1, 0, 1},   {100, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(backend::detail::batch_worker_count(c.files, c.processors), c.workers)
        << c.files << " files, " << c.processors << " processors";
  }
}

TEST(BatchRules, OutputFolderMirrorsOnlyInsideTheRoot) {
  struct Case {
    std::optional<std::string> root;
    bool preserve;
    std::string input;
    std::string folder;
  };
  // A root matches with or without a trailing slash, and doubled slashes and "." parts are
  // ignored. Anything outside the root, relative, escaping by "..", with no root, with an empty
  // root, or with preserve off goes to /out.
  const std::vector<Case> cases = {
      {"/in", true, "/in/x/a.pdf", "/out/x"},
      {"/in/", true, "/in/x/y/a.pdf", "/out/x/y"},
      {"/in", true, "/in//x/./a.pdf", "/out/x"},
      {"/in", true, "/in/a.pdf", "/out"},
      {"/in", true, "/inside/a.pdf", "/out"},  // a text prefix is not a path prefix
      {"/in", true, "/elsewhere/a.pdf", "/out"},
      {"/in", true, "a.pdf", "/out"},
      {std::nullopt, true, "/in/x/a.pdf", "/out"},
      {"/in", false, "/in/x/a.pdf", "/out"},
      // A relative part that would leave the output folder is not mirrored.
      {"/in", true, "/in/x/../../etc/a.pdf", "/out"},
      {"", true, "/etc/a.pdf", "/out"},
  };
  for (const auto& c : cases) {
    backend::detail::BatchRequest request;
    request.output_dir = "/out";
    request.input_root = c.root;
    request.preserve_structure = c.preserve;
    EXPECT_EQ(backend::detail::batch_output_folder(request, c.input), fs::path(c.folder))
        << c.input;
  }
}

TEST(BatchRules, RunBoundedBatchClaimsEachIndexOnce) {
  for (size_t limit : {1u, 3u, 4u, 16u}) {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<int> runs(50, 0);
    const std::function<size_t(size_t)> item = [&](size_t i) {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
      ++runs[i];
      return i * 10;
    };
    // The same function serves as the item and its out-of-memory fallback, which never runs here.
    // nullptr means no cancel flag.
    auto values = backend::detail::run_bounded_batch<size_t>(50, limit, nullptr, item, item);
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(values->size(), 50u);
    for (size_t i = 0; i < 50; ++i) EXPECT_EQ((*values)[i], i * 10);
    // Each index runs exactly once and its value sits at its own index, whatever thread ran it.
    EXPECT_EQ(runs, std::vector<int>(50, 1));
    EXPECT_LE(threads.size(), limit);
  }
}

TEST(BatchRules, RunBoundedBatchStopsClaimingWhenCancelled) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const std::function<int(size_t)> item = [&](size_t i) {
    if (i == 5) cancel->store(true);
    return static_cast<int>(i);
  };
  // With one worker the items run in order. Item 5 sets the flag yet keeps its value; claiming
  // stops before 6, so the answer is cut to six values rather than padded.
  auto values = backend::detail::run_bounded_batch<int>(100, 1, cancel, item, item);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(*values, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(BatchRules, AWorkerThatThrowsFailsTheRunAfterTheOthersEnd) {
  std::atomic<int> ran{0};
  const std::function<int(size_t)> item = [&](size_t i) {
    ++ran;
    if (i == 3) throw std::runtime_error("worker fault");
    return 0;
  };
  // Item 3 throws on one of two workers, so the run fails with the exception text after a fixed
  // lead.
  auto values = backend::detail::run_bounded_batch<int>(20, 2, nullptr, item, item);
  EXPECT_EQ(fixtures::error_of(values), "Compression task failed: worker fault");
  // The other worker carried on with the rest.
  EXPECT_GE(ran.load(), 19);
}

TEST(BatchRules, AnItemThatRunsOutOfMemoryTakesItsOwnValueAndTheOthersGoOn) {
  for (const size_t limit : {1u, 3u}) {
    SCOPED_TRACE(limit);
    const std::function<int(size_t)> item = [](size_t i) {
      // Items 2, 7, 12 and 17 throw bad_alloc, and each gets -i from the fallback in its own
      // place.
      if (i % 5 == 2) throw std::bad_alloc();
      return static_cast<int>(i);
    };
    const std::function<int(size_t)> out_of_memory = [](size_t i) { return -static_cast<int>(i); };
    auto values = backend::detail::run_bounded_batch<int>(20, limit, nullptr, item, out_of_memory);
    // Running out of memory does not fail the run, unlike the runtime_error above.
    ASSERT_TRUE(values.has_value()) << fixtures::error_of(values);
    ASSERT_EQ(values->size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
      EXPECT_EQ((*values)[i], i % 5 == 2 ? -int(i) : int(i)) << "item " << i;
    }
  }
}

TEST_F(Batch, AFileThatRanOutOfMemoryIsRecordedAsSuchWithItsEndEvent) {
  const std::vector<fs::path> inputs = photos(2);
  std::vector<Event> events;
  // The window's emit appends to a plain vector; out_of_memory_item is called here on this one
  // thread, so no lock is needed.
  const backend::Window window{"main", [&](const std::string& name, const Json& payload) {
                                 events.push_back({name, payload});
                               }};
  backend::detail::BatchRequest request;
  for (const auto& input : inputs) request.paths.push_back(input.string());
  request.output_dir = (folder / "out").string();
  // The state is built by hand, so the fallback is tested without running a batch.
  backend::detail::BatchState batch{request, window, nullptr, {}};
  const backend::detail::CompressionResult result = backend::detail::out_of_memory_item(batch, 1);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "memory allocation failed");
  EXPECT_EQ(result.error_code, "out_of_memory");
  // The record still carries the input's size in bytes.
  EXPECT_EQ(result.input_bytes, fs::file_size(inputs[1]));
  ASSERT_EQ(events.size(), 1u);
  // The end event names index 1 and carries the same out_of_memory record.
  EXPECT_EQ(events[0].payload["index"], 1);
  EXPECT_EQ(events[0].payload["result"]["errorCode"], "out_of_memory");
}

}  // namespace
}  // namespace tarnwick
