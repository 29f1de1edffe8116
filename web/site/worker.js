// The page's workers. The page runs one, the coordinator, from the text of
// melody_web.js (which defines createMelodyModule) followed by this file,
// and hands it the compiled module; the coordinator starts the render
// workers from the same text and hands them the same module, so a new set
// of workers after a Cancel loads nothing.
//
// The coordinator reads the input and plans the render in windows of the
// notes in list order; the render workers render the pieces of each
// window's distinct notes and pass the samples back as transferred
// buffers; the coordinator copies them into its module, which mixes them
// in list order, normalises and encodes the WAV file: the program's bytes.
// Asked to, it hands the page each stretch of samples as it becomes final,
// so that the page can play before the render ends.
'use strict';

// At most this often a progress message, in milliseconds.
const progressInterval = 50;
// The numbers of a piece in the renderer's list: note, height, length, from,
// count, bend.
const pieceFields = 6;
// Pieces go to a render worker in batches of at least this many samples
// where the window has them, so that short notes cost few messages.
const batchSamples = 1 << 15;
// Batches a render worker holds at once: the next is there as one ends.
const batchesInFlight = 2;

let module = null;  // a promise of this worker's instance
let pool = null;    // the coordinator's render workers

function instantiate(compiled) {
  return createMelodyModule({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
      return {};
    },
  });
}

function copyIn(instance, bytes) {
  const pointer = instance._malloc(Math.max(bytes.length, 1));
  instance.HEAPU8.set(bytes, pointer);
  return pointer;
}

// The ASCII text of a NUL-terminated string in the module's memory.
function cString(instance, at) {
  const end = instance.HEAPU8.indexOf(0, at);
  return new TextDecoder().decode(instance.HEAPU8.subarray(at, end));
}

// ---- a render worker -------------------------------------------------------

// Room for a batch's samples, kept from one batch to the next.
const scratch = { pointer: 0, floats: 0 };

function scratchFor(instance, floats) {
  if (scratch.floats < floats) {
    instance._free(scratch.pointer);
    scratch.floats = 0;
    scratch.pointer = instance._malloc(floats * 4);
    if (scratch.pointer === 0) {
      return 0;
    }
    scratch.floats = floats;
  }
  return scratch.pointer;
}

// The partial sums of a batch's pieces, one after another, and their peaks.
function renderBatch(instance, batch) {
  const { pieces, harmonics, rate } = batch;
  const count = pieces.length / pieceFields;
  let floats = 0;
  for (let i = 0; i < count; i += 1) {
    floats += pieces[i * pieceFields + 4];
  }
  const pointer = scratchFor(instance, Math.max(floats, 1));
  if (pointer === 0) {
    return { outOfMemory: true };
  }
  const peaks = new Float32Array(count);
  let at = 0;
  for (let i = 0; i < count; i += 1) {
    const [note, height, length, from, samples, bend] = pieces.subarray(i * pieceFields,
                                                                        (i + 1) * pieceFields);
    peaks[i] = instance._melody_web_render_piece(pointer + 4 * at, note, height, length, from,
                                                 samples, harmonics, rate, bend);
    if (peaks[i] < 0) {
      return { message: 'a piece outside the notes' };
    }
    at += samples;
  }
  return { samples: instance.HEAPF32.slice(pointer >> 2, (pointer >> 2) + floats), peaks };
}

function onRenderWorkerMessage(message) {
  if (message.type === 'start') {
    module = instantiate(message.module);
  } else if (message.type === 'batch') {
    module.then((instance) => {
      const result = renderBatch(instance, message);
      result.type = 'rendered';
      result.id = message.id;
      postMessage(result, result.samples ? [result.samples.buffer] : []);
    });
  }
}

// ---- the coordinator -------------------------------------------------------

// The render workers, started once, each with its own instance of the
// module. Batches go out in the order they were submitted, a window's
// largest first, to whichever worker holds the fewest, so that the work,
// not the number of notes, is shared, and the next window's batches keep
// the workers busy while the one before is mixed.
class RenderPool {
  constructor(count, url, compiled) {
    this.workers = [];
    this.queue = [];        // batches not yet sent, in order
    this.sent = new Map();  // batch id -> batch
    this.runs = new Set();  // { remaining, take, resolve, reject } not yet all in
    this.nextId = 0;
    this.used = new Set();  // the workers that rendered a batch since the last clear
    for (let i = 0; i < count; i += 1) {
      const worker = new Worker(url);
      const entry = { worker, held: 0, index: i };
      worker.onmessage = (event) => this.onMessage(entry, event.data);
      worker.onerror = (event) => {
        event.preventDefault();
        this.fail(new Error(`a render worker stopped: ${event.message}`));
      };
      worker.postMessage({ type: 'start', role: 'renderer', module: compiled });
      this.workers.push(entry);
    }
  }

  // Renders `batches` ({ pieces, samples }) at these settings and calls
  // take(batch, samples, peaks) as each comes back; resolves once all are in.
  render(batches, harmonics, rate, take) {
    return new Promise((resolve, reject) => {
      const run = { remaining: batches.length, take, resolve, reject };
      if (batches.length === 0) {
        resolve();
        return;
      }
      this.runs.add(run);
      const largestFirst = batches.slice().sort((a, b) => b.samples - a.samples);
      for (const batch of largestFirst) {
        Object.assign(batch, { id: this.nextId, harmonics, rate, run });
        this.nextId += 1;
        this.queue.push(batch);
      }
      this.dispatch();
    });
  }

  dispatch() {
    while (this.queue.length > 0) {
      const entry = this.workers.reduce((a, b) => (b.held < a.held ? b : a));
      if (entry.held >= batchesInFlight) {
        return;
      }
      const batch = this.queue.shift();
      this.sent.set(batch.id, batch);
      entry.held += 1;
      entry.worker.postMessage({ type: 'batch', id: batch.id, pieces: batch.pieces,
                                 harmonics: batch.harmonics, rate: batch.rate });
    }
  }

  onMessage(entry, message) {
    entry.held -= 1;
    const batch = this.sent.get(message.id);
    this.sent.delete(message.id);
    if (!batch || !this.runs.has(batch.run)) {
      return;  // of a render that failed
    }
    if (!message.samples) {
      this.fail(message.outOfMemory ? { outOfMemory: true } : new Error(message.message));
      return;
    }
    this.used.add(entry.index);
    const { run } = batch;
    run.take(batch, message.samples, message.peaks);
    run.remaining -= 1;
    if (run.remaining === 0) {
      this.runs.delete(run);
      run.resolve();
    }
    this.dispatch();
  }

  // Fails every render under way; the batches still out come back to nothing.
  fail(failure) {
    const runs = [...this.runs];
    this.runs.clear();
    this.queue = [];
    for (const run of runs) {
      run.reject(failure);
    }
  }
}

// The window's pieces in batches of consecutive pieces.
function batchesOf(fields, count) {
  const batches = [];
  let first = 0;
  let samples = 0;
  for (let i = 0; i < count; i += 1) {
    samples += fields[i * pieceFields + 4];
    if (samples >= batchSamples || i === count - 1) {
      batches.push({ first, count: i + 1 - first, samples,
                     pieces: fields.slice(first * pieceFields, (i + 1) * pieceFields) });
      first = i + 1;
      samples = 0;
    }
  }
  return batches;
}

// What the renderer says of a finished render, by name: the WAV file, its
// counts in words, its notices and its figures.
function readResult(instance, render) {
  const at = instance._melody_web_wav_data(render);
  const notices = cString(instance, instance._melody_web_notices(render));
  return {
    wav: instance.HEAPU8.slice(at, at + instance._melody_web_wav_size(render)),
    summary: cString(instance, instance._melody_web_summary(render)),
    notices: notices ? notices.split('\n') : [],
    samples: instance._melody_web_samples(render),
    midi: instance._melody_web_is_midi(render) === 1,
    droppedPercussion: instance._melody_web_dropped_percussion(render),
    droppedOutOfRange: instance._melody_web_dropped_out_of_range(render),
  };
}

function progressReporter() {
  let last = 0;
  return (done, total) => {
    const now = performance.now();
    if (now - last >= progressInterval || done === total) {
      last = now;
      postMessage({ type: 'progress', done, total });
    }
  };
}

// Hands the page the output samples that became final since `from`, as
// the WAV file will hold them, and returns how far they reach.
function sendFinal(instance, render, from) {
  const final = instance._melody_web_final_samples(render);
  if (final > from) {
    const at = instance._melody_web_stretch(render, from, final - from);
    if (at === 0) {
      throw { message: cString(instance, instance._melody_web_out_of_memory()) };
    }
    const channels = instance._melody_web_channels(render);
    const pcm = instance.HEAPU8.slice(at, at + 2 * channels * (final - from));
    postMessage({ type: 'stretch', from, count: final - from,
                  total: instance._melody_web_samples(render), pcm }, [pcm.buffer]);
  }
  return Math.max(final, from);
}

// Plans the next window and sends its pieces to the render workers,
// copying each batch into the module as it comes back; the window's number
// and a promise of its pieces, or null when every note has a window.
function planWindow(instance, render, request, report) {
  const count = instance._melody_web_next_window(render);
  if (count === -1) {
    return null;
  }
  if (count === -2) {
    throw { message: cString(instance, instance._melody_web_error(render)) };
  }
  const number = instance._melody_web_window_number(render);
  const at = instance._melody_web_pieces(render) >> 3;
  const fields = instance.HEAPF64.slice(at, at + count * pieceFields);
  const rendered = pool.render(batchesOf(fields, count), request.harmonics, request.rate,
                               (batch, samples, peaks) => {
    let offset = 0;
    for (let k = 0; k < batch.count; k += 1) {
      const index = batch.first + k;
      const length = fields[index * pieceFields + 4];
      const pointer = instance._melody_web_piece_samples(render, number, index);
      instance.HEAPF32.set(samples.subarray(offset, offset + length), pointer >> 2);
      instance._melody_web_take_peak(render, number, index, peaks[k]);
      offset += length;
    }
    report(batch.samples);
  });
  // Its failure is seen where it is waited for, or not at all when an
  // earlier window failed first.
  rendered.catch(() => {});
  return { number, rendered };
}

// Renders the windows, each one's pieces on the render workers while the
// one before waits for its own or is mixed; throws the message of what
// failed. Played as it goes, each window's final samples go to the page
// as soon as it is mixed, unless the mix may be divided by its peak,
// which only the last window gives.
async function renderWindows(instance, render, request) {
  const progress = progressReporter();
  const total = instance._melody_web_distinct_samples(render);
  let done = 0;
  const report = (samples) => {
    done += samples;
    progress(done, Math.max(total, done));
  };
  const streamed = request.stream && instance._melody_web_may_divide(render) === 0;
  let sent = 0;
  let window = planWindow(instance, render, request, report);
  while (window) {
    const next = planWindow(instance, render, request, report);
    await window.rendered;
    instance._melody_web_mix_window(render);
    if (streamed) {
      sent = sendFinal(instance, render, sent);
    }
    window = next;
  }
}

async function render(instance, request) {
  const input = copyIn(instance, request.bytes);
  const name = copyIn(instance, new TextEncoder().encode(request.name + '\0'));
  const handle = instance._melody_web_open(input, request.bytes.length, name, request.unit,
                                           request.rate, request.stream ? 1 : 0,
                                           request.channels, request.performance ? 1 : 0,
                                           request.instruments ? 1 : 0);
  instance._free(input);
  instance._free(name);
  if (handle === 0) {
    return { error: cString(instance, instance._melody_web_out_of_memory()) };
  }
  pool.used.clear();
  try {
    const opened = cString(instance, instance._melody_web_error(handle));
    if (opened) {
      return { error: opened };
    }
    await renderWindows(instance, handle, request);
    if (instance._melody_web_finish(handle) !== 0) {
      return { error: cString(instance, instance._melody_web_error(handle)) };
    }
    return Object.assign(readResult(instance, handle), { workersUsed: pool.used.size });
  } catch (failure) {
    if (failure.outOfMemory) {
      // A render worker had no room for its batch: a fresh set of workers.
      return { error: cString(instance, instance._melody_web_out_of_memory()), fatal: true };
    }
    if (failure instanceof Error) {
      return { error: `the renderer stopped: ${failure.message}`, fatal: true };
    }
    return { error: failure.message };
  } finally {
    // No batch still out may reach the render once it is freed.
    pool.fail({ message: 'the render has ended' });
    instance._melody_web_free(handle);
  }
}

// The limits and defaults that the page's fields follow, and the size of a
// WAV file's header, from the renderer.
function settings(instance) {
  return {
    sampleRate: instance._melody_web_sample_rate(),
    minSampleRate: instance._melody_web_min_sample_rate(),
    maxSampleRate: instance._melody_web_max_sample_rate(),
    defaultUnit: instance._melody_web_default_unit(),
    defaultHarmonics: instance._melody_web_default_harmonics(),
    maxHarmonics: instance._melody_web_max_harmonics(),
    wavHeaderBytes: instance._melody_web_wav_header_size(),
    flac: instance._melody_web_has_flac() === 1,
    wholeNumberWords: cString(instance, instance._melody_web_whole_number_words()),
    positiveSecondsWords: cString(instance, instance._melody_web_positive_seconds_words()),
  };
}

function onCoordinatorMessage(message) {
  if (message.type === 'start') {
    pool = new RenderPool(message.workers, message.url, message.module);
    module = instantiate(message.module);
    module.then((instance) => postMessage({ type: 'ready', settings: settings(instance) }));
  } else if (message.type === 'render') {
    module.then(async (instance) => {
      let result;
      try {
        result = await render(instance, message);
      } catch (failure) {
        // The module stopped (it aborts on what it cannot recover from):
        // the page starts a new set of workers.
        result = { error: `the renderer stopped: ${failure.message}`, fatal: true };
      }
      result.type = 'done';
      postMessage(result, result.wav ? [result.wav.buffer] : []);
    });
  } else if (message.type === 'flac') {
    module.then((instance) => {
      const result = Object.assign(flacFile(instance, message), { type: 'flac', id: message.id });
      postMessage(result, result.flac ? [result.flac.buffer] : []);
    });
  }
}

// The FLAC file of a rendered WAV file's samples, made with libFLAC as the
// program makes it: the program's bytes.
function flacFile(instance, request) {
  const headerBytes = instance._melody_web_wav_header_size();
  const samples = request.wav.subarray(headerBytes);
  const pointer = copyIn(instance, samples);
  const size = instance._melody_web_encode_flac(pointer, samples.length / 2, request.rate,
                                                request.channels);
  instance._free(pointer);
  if (size < 0) {
    return { error: 'the FLAC file could not be made' };
  }
  const at = instance._melody_web_flac_data();
  return { flac: instance.HEAPU8.slice(at, at + size) };
}

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start' && message.role === 'renderer') {
    self.onmessage = (next) => onRenderWorkerMessage(next.data);
    onRenderWorkerMessage(message);
  } else {
    onCoordinatorMessage(message);
  }
};
