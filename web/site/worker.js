// The render worker. The page runs it from the text of melody_web.js (which
// defines createMelodyModule) followed by this file, and hands it the
// compiled module, so a new worker after a Cancel loads nothing.
'use strict';

// At most this often a progress message, in milliseconds.
const progressInterval = 50;

let module = null;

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

// What the renderer says of a render, by name: the finished message of
// what failed, or the WAV file, its counts in words, its notices and its
// figures.
function readResult(instance, render) {
  const error = cString(instance, instance._melody_web_error(render));
  if (error) {
    return { error };
  }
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

function render(instance, request) {
  const input = copyIn(instance, request.bytes);
  const name = copyIn(instance, new TextEncoder().encode(request.name + '\0'));
  const handle = instance._melody_web_render(input, request.bytes.length, name, request.unit,
                                             request.harmonics, request.rate);
  instance._free(input);
  instance._free(name);
  if (handle === 0) {
    return { error: cString(instance, instance._melody_web_out_of_memory()) };
  }
  const result = readResult(instance, handle);
  instance._melody_web_free(handle);
  return result;
}

// The limits and defaults that the page's fields follow, from the renderer.
function settings(instance) {
  return {
    sampleRate: instance._melody_web_sample_rate(),
    minSampleRate: instance._melody_web_min_sample_rate(),
    maxSampleRate: instance._melody_web_max_sample_rate(),
    defaultUnit: instance._melody_web_default_unit(),
    defaultHarmonics: instance._melody_web_default_harmonics(),
    maxHarmonics: instance._melody_web_max_harmonics(),
  };
}

function start(compiled) {
  let lastProgress = 0;
  module = createMelodyModule({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
      return {};
    },
    onRenderProgress(done, total) {
      const now = performance.now();
      if (now - lastProgress >= progressInterval || done === total) {
        lastProgress = now;
        postMessage({ type: 'progress', done, total });
      }
    },
  });
  module.then((instance) => postMessage({ type: 'ready', settings: settings(instance) }));
}

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start') {
    start(message.module);
  } else if (message.type === 'render') {
    module.then((instance) => {
      let result;
      try {
        result = render(instance, message);
      } catch (failure) {
        // The module stopped (it aborts on what it cannot recover from):
        // the page starts a new worker.
        result = { error: `the renderer stopped: ${failure.message}`, fatal: true };
      }
      result.type = 'done';
      postMessage(result, result.wav ? [result.wav.buffer] : []);
    });
  }
};
