#include "detail/image_pipeline.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "base/helper_pool.h"
#include "detail/image_qualification.h"
#include "detail/image_recompression.h"

namespace tarnwick::engine::detail {
namespace {

// Images between being read and being applied, per thread: one being worked on and one ready,
// so that no helper waits for the run's thread to read the next.
constexpr size_t kImagesPerThread = 2;

// An image's work, shared by the run's thread and the helper that does it; the lane's wait
// orders the helper's writes before the run's reads.
struct ImageTask {
  ImageJob job;
  ImageOutcome outcome;
};

// One object between the run's reading position and its applying position.
struct PendingObject {
  QPDFObjectHandle object;
  bool image = false;
  std::exception_ptr failure;       // thrown while classifying: thrown again at the object's turn
  std::shared_ptr<ImageTask> task;  // null: not an image, or one that does not qualify
  size_t stored_length = 0;
  uint64_t declared_bytes = 0;  // of a task's image
  base::HelperLane::Ticket ticket = 0;
};

bool is_direct_image(QPDFObjectHandle object) {
  if (!object.isStream()) return false;
  auto subtype = dict_name(object.getDict(), "/Subtype");
  return subtype && *subtype == "Image";
}

// The size an image stream declares, and its channels once decoded: 1 for grey, 3 for
// anything else (JPEGs and RGB samples come out as 8-bit RGB). Nothing for what declares no
// size; never throws.
struct DeclaredSize {
  double width = 0;
  double height = 0;
  double channels = 3;
  bool jpeg = false;  // filtered by "DCTDecode" alone
};
std::optional<DeclaredSize> declared_size(QPDFObjectHandle object) {
  try {
    if (!object.isStream()) return std::nullopt;
    QPDFObjectHandle dict = object.getDict();
    QPDFObjectHandle width = dict.getKey("/Width"), height = dict.getKey("/Height");
    if (!width.isInteger() || !height.isInteger()) return std::nullopt;
    const auto filters = dict_names(dict);
    return DeclaredSize{std::max(0.0, double(width.getIntValue())),
                        std::max(0.0, double(height.getIntValue())),
                        dict_name(dict, "/ColorSpace") == "DeviceGray" ? 1.0 : 3.0,
                        filters && filters->size() == 1 && filters->front() == "DCTDecode"};
  } catch (...) {
    return std::nullopt;
  }
}

uint64_t bytes_of(double width, double height, double channels) {
  return static_cast<uint64_t>(std::min(width * height * channels, 9e18));
}

// The decoded bytes an image declares (0 for none); never throws.
uint64_t declared_bytes(const std::optional<DeclaredSize>& size) {
  return size ? bytes_of(size->width, size->height, size->channels) : 0;
}

uint64_t declared_bytes(QPDFObjectHandle object) { return declared_bytes(declared_size(object)); }

// What the run's decoded budget is charged for an image drawn at `drawn` (null: nowhere): its
// declared bytes, but for a JPEG the size of the reduced DCT scale it is decoded at, all that
// its decoding makes. Never throws.
uint64_t charged_bytes(const std::optional<DeclaredSize>& size, const DrawnSize* drawn,
                       uint32_t target_dpi) {
  if (!size || !size->jpeg || size->width > UINT32_MAX || size->height > UINT32_MAX) {
    return declared_bytes(size);
  }
  const image_codec::ImageSize decoded =
      jpeg_decode_size(drawn ? std::optional(*drawn) : std::nullopt, target_dpi,
                       {uint32_t(size->width), uint32_t(size->height)});
  return bytes_of(decoded.width, decoded.height, size->channels);
}

size_t image_threads(const ImageWork& work) {
  const size_t usable = base::usable_processors();
  return work.threads == 0 ? usable : std::min(work.threads, usable);
}

// The image loop's state: the objects, the lane its images go to, and the stop its helpers see.
class ImageLoop {
 public:
  ImageLoop(QPDF& pdf, const DrawnSizeMap& drawn,
            const pdf_compress::AdvancedCompressionSettings& settings, const ImageWork& work)
      : objects_(pdf.getAllObjects()),
        drawn_(drawn),
        settings_(settings),
        threads_(image_threads(work)),
        bytes_in_flight_limit_(work.bytes_in_flight),
        stop_requested_(work.stop_requested),
        budget_left_(work.decoded_budget.value_or(UINT64_MAX)),
        lane_(threads_ - 1) {}

  // Helpers see the run stop within one image's work, and queued images are never started.
  ~ImageLoop() {
    stopping_.store(true, std::memory_order_relaxed);
    lane_.drop_queued();
  }

  size_t size() const { return objects_.size(); }

  // The next object in order, after reading ahead as far as the window and the bytes in
  // flight allow.
  PendingObject next() {
    while (read_ < objects_.size() && in_flight_ < kImagesPerThread * threads_ &&
           fits(objects_[read_])) {
      pending_.push_back(read(objects_[read_++]));
      if (!pending_.back().task) continue;
      ++in_flight_;
      bytes_in_flight_ += pending_.back().declared_bytes;
    }
    PendingObject object = std::move(pending_.front());
    pending_.pop_front();
    if (object.task) {
      --in_flight_;
      bytes_in_flight_ -= object.declared_bytes;
    }
    return object;
  }

  // The image's outcome; the lane's error when its work threw (a helper that ran out of memory
  // fails the run rather than the process).
  Result<ImageOutcome> outcome_of(PendingObject& object) {
    if (auto done = lane_.wait(object.ticket); !done) return fail(done.error());
    return std::move(object.task->outcome);
  }

 private:
  PendingObject read(QPDFObjectHandle object) {
    PendingObject pending;
    pending.object = object;
    try {
      pending.image = is_direct_image(object);
    } catch (...) {
      pending.failure = std::current_exception();
      return pending;
    }
    if (!pending.image) return pending;
    // Past the run's budget the image stays as stored, before anything of it is decoded.
    const auto size = drawn_.find(object.getObjGen());
    const DrawnSize* drawn = size == drawn_.end() ? nullptr : &size->second;
    const std::optional<DeclaredSize> declared_as = declared_size(object);
    const uint64_t charged = charged_bytes(declared_as, drawn, settings_.target_dpi);
    if (charged > budget_left_) return pending;
    std::optional<ImageJob> job = prepare_image(object, drawn);
    if (!job) return pending;
    budget_left_ -= charged;
    const uint64_t declared = declared_bytes(declared_as);
    pending.stored_length = job->stored_length;
    pending.declared_bytes = declared;
    pending.task = std::make_shared<ImageTask>(ImageTask{std::move(*job), {}});
    pending.ticket = lane_.submit([this, task = pending.task] {
      task->outcome = work_on_image(std::move(task->job), settings_, [this] { return stop(); });
    });
    return pending;
  }

  // Whether `object` may be read now: nothing is in flight, or its image fits beside those
  // that are.
  bool fits(QPDFObjectHandle object) const {
    return in_flight_ == 0 || bytes_in_flight_ + declared_bytes(object) <= bytes_in_flight_limit_;
  }

  bool stop() const {
    return stopping_.load(std::memory_order_relaxed) || (stop_requested_ && stop_requested_());
  }

  const std::vector<QPDFObjectHandle> objects_;
  const DrawnSizeMap& drawn_;
  const pdf_compress::AdvancedCompressionSettings settings_;
  const size_t threads_;
  const uint64_t bytes_in_flight_limit_;
  const std::function<bool()> stop_requested_;
  std::atomic<bool> stopping_{false};  // the run has left the loop
  std::deque<PendingObject> pending_;
  size_t read_ = 0;               // objects read so far
  size_t in_flight_ = 0;          // images read and not yet applied
  uint64_t bytes_in_flight_ = 0;  // what they declare
  uint64_t budget_left_;          // of the run's decoded budget
  base::HelperLane lane_;         // last: its tasks use the members above until it is gone
};

}  // namespace

Status recompress_images(QPDF& pdf, const DrawnSizeMap& drawn,
                         const pdf_compress::AdvancedCompressionSettings& settings,
                         const CancelCheck& cancelled, const ImageWork& work,
                         pdf_compress::ImageCompressionStats& stats) {
  ImageLoop loop(pdf, drawn, settings, work);
  for (size_t i = 0; i < loop.size(); ++i) {
    PendingObject object = loop.next();
    if (auto stop = check_cancel(cancelled, CancelPoint::object); !stop) return stop;
    if (object.failure) std::rethrow_exception(object.failure);
    if (!object.image) continue;
    ++stats.images_seen;
    if (!object.task) continue;
    Result<ImageOutcome> outcome = loop.outcome_of(object);
    if (!outcome) return fail(outcome.error());
    Status done;
    try {
      done = apply_image_outcome(object.object, object.stored_length, std::move(*outcome),
                                 cancelled, stats);
    } catch (const std::exception&) {
      continue;
    }
    if (!done) return done;
  }
  return {};
}

}  // namespace tarnwick::engine::detail
