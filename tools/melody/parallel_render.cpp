#include "parallel_render.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "worker_threads.h"

namespace melody::program {

SampleBuffer render_notes(const std::vector<Note>& notes, const std::vector<std::int32_t>& heights,
                          const std::vector<float>& seconds, std::int32_t harmonics, unsigned jobs,
                          std::int64_t total_samples) {
  const std::size_t count = notes.size();
  std::vector<SampleBuffer> rendered(count);
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        rendered[i] =
            create_note(notes[i], static_cast<std::uint8_t>(heights[i]), seconds[i], harmonics);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  const auto threads =
      static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(jobs, count)));
  run_on_threads(threads, work);
  for (const std::exception_ptr& failure : failures) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
  SampleBuffer melody;
  melody.reserve(static_cast<std::size_t>(total_samples));
  for (SampleBuffer& note : rendered) {
    concatenate_sounds(melody, note);
    SampleBuffer().swap(note);  // release each note once it is joined
  }
  return melody;
}

}  // namespace melody::program
