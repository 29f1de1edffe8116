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

function readResult(instance, render) {
  const errorSize = instance._melody_web_error_size(render);
  if (errorSize > 0) {
    const at = instance._melody_web_error_data(render);
    return { error: instance.HEAPU8.slice(at, at + errorSize) };
  }
  const at = instance._melody_web_wav_data(render);
  const wav = instance.HEAPU8.slice(at, at + instance._melody_web_wav_size(render));
  const counts = instance._malloc(7 * Float64Array.BYTES_PER_ELEMENT);
  instance._melody_web_counts(render, counts);
  const [notes, rests, chords, samples, midi, droppedPercussion, droppedOutOfRange] =
      instance.HEAPF64.slice(counts / 8, counts / 8 + 7);
  instance._free(counts);
  return { wav, notes, rests, chords, samples, midi: midi === 1, droppedPercussion,
           droppedOutOfRange };
}

function render(instance, request) {
  const input = copyIn(instance, request.bytes);
  const name = copyIn(instance, new TextEncoder().encode(request.name + '\0'));
  const handle = instance._melody_web_render(input, request.bytes.length, name, request.unit,
                                             request.harmonics);
  instance._free(input);
  instance._free(name);
  if (handle === 0) {
    return { error: new TextEncoder().encode('not enough memory in this browser tab for this render') };
  }
  const result = readResult(instance, handle);
  instance._melody_web_free(handle);
  return result;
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
  module.then(() => postMessage({ type: 'ready' }));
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
        result = { error: new TextEncoder().encode(`the renderer stopped: ${failure.message}`),
                   fatal: true };
      }
      result.type = 'done';
      const transfer = [(result.wav || result.error).buffer];
      postMessage(result, transfer);
    });
  }
};
