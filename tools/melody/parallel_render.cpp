/*
 * Renders notes as independent tasks, then joins their buffers in index order on the calling
 * thread, so the order in which tasks finish does not affect the result. Heights and seconds need
 * an entry for every note.
 */
#include "parallel_render.h"

#include "worker_threads.h"

namespace melody::program {

SampleBuffer render_notes(const std::vector<Note>& notes, const std::vector<std::int32_t>& heights,
                          const std::vector<float>& seconds, std::int32_t harmonics,
                          unsigned threads, std::int64_t total_samples,
                          std::atomic<std::int64_t>& rendered_samples) {
  std::vector<SampleBuffer> rendered(notes.size());
  run_tasks(threads, notes.size(), [&](std::size_t i) {
    // Task i writes just its own slot of a vector sized beforehand, so the slots need no lock; the
    // shared counter is atomic.
    rendered[i] =
        create_note(notes[i], static_cast<std::uint8_t>(heights[i]), seconds[i], harmonics);
    rendered_samples += static_cast<std::int64_t>(rendered[i].size());
  });
  SampleBuffer melody;
  melody.reserve(static_cast<std::size_t>(total_samples));
  for (SampleBuffer& note : rendered) {
    concatenate_sounds(melody, note);
    SampleBuffer().swap(note);  // release each note once it is joined
  }
  return melody;
}

}  // namespace melody::program
