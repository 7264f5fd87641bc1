/*
 * Holds the shared helpers for the command-surface tests. invoke_json packs a call whose emit
 * callback adds each event to a mutex-guarded log and whose reply callback fulfils a promise on
 * the first answer only, counting every answer. It then blocks on that promise and copies the log.
 * invoke parses text and delegates to it. photo_pdf writes a one-page PDF around a deflated noisy
 * RGB image. recording_script and recorded_lines work as a pair: the script appends its arguments
 * to a record file, and the reader polls that file until enough "--" ends appear.
 */
#include "backend_fixtures.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <zlib.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace tarnwick::fixtures {

// Copies under the lock, so the caller gets a stable list while emits from worker threads may
// still arrive.
std::vector<Event> EventLog::snapshot() {
  base::MutexLock lock(mutex);
  return events;
}

std::string error_of(const backend::Answer& answer) {
  return answer ? "<success: " + answer->dump() + ">" : answer.error().text();
}

Invocation invoke_json(const std::string& name, const nlohmann::json& args,
                       backend::JobControl* control, backend::App* app,
                       std::function<void(const Event&)> on_event) {
  // Held through shared pointers that the callbacks capture by value, so a reply or emit that
  // comes after this function returns still finds live objects.
  auto log = std::make_shared<EventLog>();
  auto answered = std::make_shared<std::promise<backend::Answer>>();
  auto replies = std::make_shared<std::atomic<int>>(0);
  backend::Call call;
  call.name = name;
  call.args = args;
  call.window.emit = [log, on_event](const std::string& event, const backend::Json& payload) {
    Event recorded{event, payload};
    {
      base::MutexLock lock(log->mutex);
      log->events.push_back(recorded);
    }
    // Runs outside the lock, so a callback that blocks (as one test's does) never holds the log's
    // mutex.
    if (on_event) on_event(recorded);
  };
  call.app = app;
  call.control = control;
  call.reply = [answered, replies](backend::Answer answer) {
    // fetch_add returns the old count, so only the first reply sets the promise, because a second
    // set_value would throw. Later replies only raise the count that Invocation::replies exposes.
    if (replies->fetch_add(1) == 0) answered->set_value(std::move(answer));
  };
  Invocation invocation;
  invocation.replies = replies;
  invocation.handled = backend::dispatch_command(std::move(call));
  // An unhandled name never replies, so waiting on the promise would hang.
  if (!invocation.handled) return invocation;
  invocation.answer = answered->get_future().get();
  // Taken after the answer, so it holds every event emitted before the reply, but not any emitted
  // later.
  invocation.events = log->snapshot();
  return invocation;
}

Invocation invoke(const std::string& name, const std::string& args_json,
                  backend::JobControl* control, backend::App* app,
                  std::function<void(const Event&)> on_event) {
  return invoke_json(name, nlohmann::json::parse(args_json), control, app, std::move(on_event));
}

std::filesystem::path photo_pdf(const std::filesystem::path& path, unsigned seed, int side,
                                const WriteOptions& options) {
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  std::mt19937 noise(seed);
  // Three bytes per pixel; side 160 gives 76800 bytes.
  std::string pixels(static_cast<size_t>(side * side * 3), '\0');
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const size_t at = static_cast<size_t>((y * side + x) * 3);
      // The red channel follows x, green follows y and blue is fixed per seed, each plus jitter
      // from 0 to 47 and masked to a byte. For x=80 and side=160, red is 127 plus jitter.
      const int jitter = static_cast<int>(noise() % 48);
      pixels[at] = static_cast<char>((x * 255 / side + jitter) & 0xFF);
      pixels[at + 1] = static_cast<char>((y * 255 / side + jitter / 2) & 0xFF);
      pixels[at + 2] = static_cast<char>((128 + static_cast<int>(seed * 37) + jitter) & 0xFF);
    }
  }
  // Stored Flate-compressed: the engine leaves unfiltered image streams alone.
  uLongf packed_size = compressBound(static_cast<uLong>(pixels.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
            reinterpret_cast<const Bytef*>(pixels.data()), static_cast<uLong>(pixels.size()), 6);
  packed.resize(packed_size);
  QPDFObjectHandle image = pdf->newStream(packed);
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(side));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(side));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  // The cm matrix scales the image's unit square to 600 by 780 units at offset (6,6), and Do draws
  // /Im1 there.
  QPDFObjectHandle page = add_page(*pdf, "q 600 0 0 780 6 6 cm /Im1 Do Q");
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im1", image);
  page.getKey("/Resources").replaceKey("/XObject", xobjects);
  return write(*pdf, path, options);
}

std::filesystem::path recording_script(const std::filesystem::path& path,
                                       const std::filesystem::path& record, int exit_status) {
  // For each argument the script appends one line to the record, then appends "--" and exits with
  // exit_status. The record path is placed inside single quotes.
  std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                      << record.string() << "'; done\necho -- >> '" << record.string() << "'\nexit "
                      << exit_status << "\n";
  // This replaces the mode with owner read, write and execute, so the script can be run directly.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

std::vector<std::string> recorded_lines(const std::filesystem::path& record, size_t count) {
  // The file is reread whole on each pass because the script may still be appending. At the
  // deadline the partial lines are returned, so the test fails on their content and does not hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> lines;
  for (;;) {
    lines.clear();
    std::ifstream in(record);
    size_t ends = 0;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
      if (line == "--") ++ends;
    }
    if (ends >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tarnwick::fixtures
