// The page: an editor for a score, a render in a Web Worker, the sound
// played, drawn and offered as the WAV file. Everything it needs is
// fetched while it loads; after that it makes no request.
'use strict';

const midiTag = [0x4d, 0x54, 0x68, 0x64];  // "MThd"
// The name of a score typed or edited on the page: untitled.wav is its download.
const typedName = 'untitled.txt';
// A file larger than this, or one that is not text, is rendered from its
// bytes without being put in the editor: a text box of megabytes freezes
// the tab for seconds.
const maxShownBytes = 512 * 1024;
// Render workers: one a core, up to this many unless the address asks
// for a number (?workers=N, 1 to maxWorkers), as the tests do.
const defaultMaxWorkers = 8;
const maxWorkers = 16;

const $ = (id) => document.getElementById(id);

const page = {
  examples: new Map(),   // name -> bytes
  workerUrl: null,       // the workers' code as a blob
  compiled: null,        // the WebAssembly.Module, compiled once
  worker: null,          // the coordinator, which starts the render workers
  workers: 1,            // render workers
  workerReady: false,
  rendering: null,       // { started, name } while a render runs
  renderWhenReady: false,  // a render asked for while the worker restarts
  // What Render renders: the editor's text, or a file's bytes while the
  // editor still shows them unchanged, or a MIDI file.
  source: { kind: 'score', name: typedName, bytes: null },
  result: null,          // { name, wav, samples, rate, url, audio, columns }
  audio: null,           // AudioContext, made on the first use
  // What plays: its sources, one a stretch while a render plays as it
  // goes, the context's time of its first sample, the result it is (null
  // until a render played as it goes has ended), and whether stretches may
  // still come.
  playing: null,         // { nodes, last, startedAt, result, open, endsAt }
  shownProgress: 0,      // the progress bar, which never goes back
  markedLine: 0,         // the bad line marked in the editor, or 0
  // The renderer's default sample rate, the limits and defaults of the
  // fields, the size of a WAV file's header and the words for a field out
  // of its range, which the worker asks the renderer for: { sampleRate,
  // minSampleRate, maxSampleRate, defaultUnit, defaultHarmonics,
  // maxHarmonics, wavHeaderBytes, wholeNumberWords, positiveSecondsWords }.
  settings: null,
};

// ---- loading ---------------------------------------------------------------

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`cannot load ${url} (${response.status})`);
  }
  return new Uint8Array(await response.arrayBuffer());
}

async function fetchText(url) {
  return new TextDecoder().decode(await fetchBytes(url));
}

async function loadEverything() {
  const names = JSON.parse(await fetchText('examples/list.json'));
  const [glue, workerCode, wasm, ...examples] = await Promise.all([
    fetchText('melody_web.js'),
    fetchText('worker.js'),
    fetchBytes('melody_web.wasm'),
    ...names.map((name) => fetchBytes(`examples/${name}`)),
  ]);
  names.forEach((name, i) => page.examples.set(name, examples[i]));
  page.workerUrl = URL.createObjectURL(
    new Blob([glue, '\n', workerCode], { type: 'text/javascript' }));
  page.compiled = await WebAssembly.compile(wasm);
}

function fillExamples() {
  const select = $('example');
  for (const name of page.examples.keys()) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = name;
    select.append(option);
  }
}

// ---- the workers -----------------------------------------------------------

// The render workers the address asks for, or one a core; `refused` is
// the text of a number the address asked for and could not have.
function renderWorkerCount() {
  const asked = new URLSearchParams(location.search).get('workers');
  if (asked !== null && /^\d+$/.test(asked) && Number(asked) >= 1 && Number(asked) <= maxWorkers) {
    return { count: Number(asked), refused: null };
  }
  const count = Math.max(1, Math.min(navigator.hardwareConcurrency || 1, defaultMaxWorkers));
  return { count, refused: asked };
}

function showWorkerNotice(refused, count) {
  if (refused === null) {
    return;
  }
  $('notice').textContent = `?workers=${refused} is not a whole number from 1 to ${maxWorkers}; ` +
                            `rendering on ${count} worker${count === 1 ? '' : 's'}`;
  $('notice').hidden = false;
}

function startWorker() {
  page.workerReady = false;
  page.worker = new Worker(page.workerUrl);
  page.worker.onmessage = (event) => onWorkerMessage(event.data);
  page.worker.onerror = (event) => {
    event.preventDefault();
    if (page.rendering) {
      // A fresh worker for the next render.
      finishRender();
      clearResult();
      showStatus(`The renderer failed: ${event.message}`);
      restartWorker();
    } else {
      // It fails as it starts: starting it again would fail again.
      page.worker.terminate();
      showStatus(`The renderer could not start: ${event.message}`);
    }
  };
  page.worker.postMessage({ type: 'start', module: page.compiled, url: page.workerUrl,
                            workers: page.workers });
}

function restartWorker() {
  page.worker.terminate();
  startWorker();
}

function onWorkerMessage(message) {
  if (message.type === 'ready') {
    page.settings = message.settings;
    $('download-format').hidden = !page.settings.flac;
    fillDefaults();
    page.workerReady = true;
    updateButtons();
    if (page.renderWhenReady) {
      page.renderWhenReady = false;
      render();
    }
  } else if (message.type === 'progress') {
    showProgress(message.done, message.total);
  } else if (message.type === 'stretch') {
    playStretch(message);
  } else if (message.type === 'flac') {
    receiveFlac(message);
  } else if (message.type === 'done') {
    const rendering = page.rendering;
    finishRender();
    // Counts the renders that ended, for whoever waits for the next one.
    document.body.dataset.outcomes = String(Number(document.body.dataset.outcomes || 0) + 1);
    if (message.fatal) {
      restartWorker();
    }
    if (message.error) {
      clearResult();
      showError(message.error);
      showStatus('Not rendered.');
    } else {
      document.body.dataset.workersUsed = String(message.workersUsed);
      showResult(message, rendering);
    }
  }
}

// The renderer's defaults in the fields that the user has not filled.
function fillDefaults() {
  if ($('unit').value === '') {
    $('unit').value = String(page.settings.defaultUnit);
  }
  if ($('harmonics').value === '') {
    $('harmonics').value = String(page.settings.defaultHarmonics);
  }
  if ($('rate').value === '') {
    $('rate').value = String(page.settings.sampleRate);
  }
}

// ---- rendering -------------------------------------------------------------

// The renderer's words for a field out of its range, with the field's
// name, limits and text put in.
function rangeWords(words, values) {
  return words.replace(/\{(what|low|high|got)\}/g, (_, name) => String(values[name]));
}

// The melody program's own reading of --unit, --harmonics and --rate: a
// plain decimal number, and whole numbers within the renderer's limits;
// and its --channels, --performance and --instruments, which the page
// offers as a choice and two checkboxes.
function readSettings() {
  const unitText = $('unit').value;
  const harmonicsText = $('harmonics').value;
  const rateText = $('rate').value;
  const unit = Number(unitText);
  if (!/^-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(unitText) || !Number.isFinite(unit) ||
      !(unit > 0)) {
    return { error: rangeWords(page.settings.positiveSecondsWords,
                               { what: 'Seconds a step', got: `"${unitText}"` }),
             field: 'unit' };
  }
  const harmonics = Number(harmonicsText);
  const maxHarmonics = page.settings.maxHarmonics;
  if (!/^-?\d+$/.test(harmonicsText) || harmonics < 1 || harmonics > maxHarmonics) {
    return { error: rangeWords(page.settings.wholeNumberWords,
                               { what: 'Partials a note', low: 1, high: maxHarmonics,
                                 got: `"${harmonicsText}"` }),
             field: 'harmonics' };
  }
  const rate = Number(rateText);
  const { minSampleRate, maxSampleRate } = page.settings;
  if (!/^-?\d+$/.test(rateText) || rate < minSampleRate || rate > maxSampleRate) {
    return { error: rangeWords(page.settings.wholeNumberWords,
                               { what: 'Samples a second', low: minSampleRate, high: maxSampleRate,
                                 got: `"${rateText}"` }),
             field: 'rate' };
  }
  return { unit, harmonics, rate, channels: Number($('channels').value),
           performance: $('performance').checked, instruments: $('instruments').checked };
}

function sourceBytes() {
  const source = page.source;
  return source.bytes || new TextEncoder().encode($('score').value);
}

function render() {
  if (page.rendering || !page.workerReady) {
    return;
  }
  clearError();
  const settings = readSettings();
  if (settings.error) {
    // Refused as a bad score is: no earlier result stays to look like this one's.
    clearResult();
    showError(settings.error);
    showStatus('Not rendered.');
    $(settings.field).focus();
    return;
  }
  stopPlaying();
  ensureAudio();
  const bytes = sourceBytes().slice();
  // Played as it goes when it is to be played at all: the coordinator then
  // hands on each stretch of samples as it becomes final.
  const stream = $('autoplay').checked && page.audio !== null;
  page.rendering = { started: performance.now(), name: page.source.name, rate: settings.rate,
                     channels: settings.channels, stream };
  // What happened in this render, in order ("sound result"), for whoever
  // checks that the sound came before the result.
  document.body.dataset.renderEvents = '';
  page.shownProgress = 0;
  $('progress').value = 0;
  $('progress').removeAttribute('value');  // indeterminate until the first figure
  $('progress').hidden = false;
  showStatus(`Rendering ${page.source.name}…`);
  updateButtons();
  page.worker.postMessage({ type: 'render', bytes, name: page.source.name,
                            unit: settings.unit, harmonics: settings.harmonics,
                            rate: settings.rate, channels: settings.channels,
                            performance: settings.performance,
                            instruments: settings.instruments, stream },
                          [bytes.buffer]);
}

function cancel() {
  if (!page.rendering) {
    return;
  }
  restartWorker();
  if (page.playing && page.playing.open) {
    stopPlaying();  // the sound of the render that stops
  }
  finishRender();
  showStatus('Cancelled.');
}

function finishRender() {
  page.rendering = null;
  $('progress').hidden = true;
  updateButtons();
}

function showProgress(done, total) {
  // The total can grow as the render goes on; the bar never goes back.
  page.shownProgress = Math.max(page.shownProgress, total > 0 ? done / total : 0);
  $('progress').value = page.shownProgress;
  showStatus(`Rendering ${page.rendering ? page.rendering.name : ''}… ` +
             `${Math.floor(page.shownProgress * 100)} %`);
}

function updateButtons() {
  const busy = page.rendering !== null;
  $('render').disabled = busy || !page.workerReady;
  $('cancel').disabled = !busy;
}

function showStatus(text) {
  $('status').textContent = text;
}

// ---- messages --------------------------------------------------------------

// `text`, a finished message: the renderer's, as every host gives it, or
// the page's own.
function showError(text) {
  $('error-text').textContent = text;
  $('error').hidden = false;
  const line = /^Line (\d+):/.exec(text);
  if (line && page.source.kind === 'score') {
    markLine(Number(line[1]));
  }
}

function clearError() {
  $('error').hidden = true;
  $('error-text').textContent = '';
  $('go-to-line').hidden = true;
  $('score').removeAttribute('aria-invalid');
  page.markedLine = 0;
  drawGutter();
}

// ---- the editor ------------------------------------------------------------

// The number of the last line of `text` up to line `most`: the gutter
// counts no further than it shows.
function linesUpTo(text, most) {
  let lines = 1;
  for (let at = text.indexOf('\n'); at !== -1 && lines < most; at = text.indexOf('\n', at + 1)) {
    lines += 1;
  }
  return lines;
}

// The numbers of the lines in view only, so that its cost does not grow
// with the score: redrawn as the editor scrolls or changes.
function drawGutter() {
  const gutter = $('gutter');
  const textarea = $('score');
  const height = lineHeight();
  const first = Math.floor(textarea.scrollTop / height) + 1;
  const inView = Math.ceil(textarea.clientHeight / height) + 1;
  const last = linesUpTo(textarea.value, first + inView);
  const block = document.createElement('div');
  block.className = 'numbers';
  block.style.top = `${(first - 1) * height - textarea.scrollTop}px`;
  const marked = page.markedLine;
  const before = [];
  for (let n = first; n <= last; n += 1) {
    if (n === marked) {
      block.append(before.join('\n') + (before.length ? '\n' : ''));
      before.length = 0;
      const bad = document.createElement('span');
      bad.className = 'bad';
      bad.id = 'bad-line-number';
      bad.textContent = String(n);
      block.append(bad, '\n');
    } else {
      before.push(String(n));
    }
  }
  block.append(before.join('\n'));
  gutter.style.minWidth = `${String(last).length + 1.5}ch`;
  gutter.replaceChildren(block);
  placeLineMark();
}

function lineHeight() {
  return parseFloat(getComputedStyle($('score')).lineHeight);
}

// Keeps the gutter and the band on the bad line level with the text.
function placeLineMark() {
  const textarea = $('score');
  const mark = $('line-mark');
  if (!page.markedLine) {
    mark.hidden = true;
    return;
  }
  const padding = parseFloat(getComputedStyle(textarea).paddingTop);
  mark.style.top = `${padding + (page.markedLine - 1) * lineHeight() - textarea.scrollTop}px`;
  mark.hidden = false;
}

function lineRange(text, line) {
  let start = 0;
  for (let n = 1; n < line; n += 1) {
    const next = text.indexOf('\n', start);
    if (next === -1) {
      return [text.length, text.length];
    }
    start = next + 1;
  }
  const end = text.indexOf('\n', start);
  return [start, end === -1 ? text.length : end];
}

function markLine(line) {
  page.markedLine = line;
  const textarea = $('score');
  textarea.setAttribute('aria-invalid', 'true');
  const button = $('go-to-line');
  button.textContent = `Go to line ${line}`;
  button.hidden = false;
  drawGutter();
  selectLine(line, false);
}

function selectLine(line, focus) {
  const textarea = $('score');
  const [start, end] = lineRange(textarea.value, line);
  if (focus) {
    textarea.focus();
  }
  textarea.setSelectionRange(start, end);
  // Scroll the line into the middle of the editor.
  textarea.scrollTop = Math.max(0, (line - 1) * lineHeight() - textarea.clientHeight / 2);
  drawGutter();
}

function setScore(text, name, bytes) {
  $('score').value = text;
  page.source = { kind: 'score', name, bytes };
  $('midi-source').hidden = true;
  $('unit').disabled = false;
  clearError();
}

function setMidi(name, bytes) {
  page.source = { kind: 'midi', name, bytes };
  $('midi-name').textContent = name;
  $('file-kind').textContent = 'a MIDI file, with its own timing';
  $('midi-source').hidden = false;
  // A MIDI file gives its own timing.
  $('unit').disabled = true;
  clearError();
}

// A file the editor does not show (see maxShownBytes): Render renders its
// bytes, and a bad line's message still names the line.
function setUnshown(name, bytes, why) {
  page.source = { kind: 'file', name, bytes };
  $('midi-name').textContent = name;
  $('file-kind').textContent = `${bytes.length} bytes, ${why}, not shown`;
  $('midi-source').hidden = false;
  $('unit').disabled = false;
  clearError();
}

// Why the editor should not show `bytes`, or '' when it can.
function unshownReason(bytes) {
  if (bytes.length > maxShownBytes) {
    return 'too large for the editor';
  }
  if (bytes.includes(0)) {
    return 'not text';
  }
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (failure) {
    return 'not text';
  }
  return '';
}

function useScore() {
  page.source = { kind: 'score', name: typedName, bytes: null };
  $('midi-source').hidden = true;
  $('unit').disabled = false;
  $('score').focus();
}

function isMidi(bytes) {
  return midiTag.every((byte, i) => bytes[i] === byte);
}

function load(name, bytes) {
  if (isMidi(bytes)) {
    setMidi(name, bytes);
    return;
  }
  const unshown = unshownReason(bytes);
  if (unshown) {
    setUnshown(name, bytes, unshown);
  } else {
    setScore(new TextDecoder().decode(bytes), name, bytes);
  }
}

async function openFile(file) {
  if (!file) {
    return;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  // A file opened during a render is what is wanted now: the old render
  // stops, so that its result never stands for the new file.
  if (page.rendering) {
    cancel();
  }
  load(file.name, bytes);
  if (page.workerReady) {
    render();
  } else {
    page.renderWhenReady = true;
  }
}

// ---- the result ------------------------------------------------------------

function wavName(name) {
  return `${name.replace(/\.[^./]*$/, '') || 'score'}.wav`;
}

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

async function showResult(message, rendering) {
  document.body.dataset.renderEvents += ' result';
  const name = wavName(rendering.name);
  const seconds = (message.samples / rendering.rate).toFixed(3);
  if (page.result) {
    URL.revokeObjectURL(page.result.url);
    if (page.result.flacUrl) {
      URL.revokeObjectURL(page.result.flacUrl);
    }
  }
  page.result = {
    name,
    wav: message.wav,
    samples: message.samples,
    rate: rendering.rate,
    channels: rendering.channels,
    url: URL.createObjectURL(new Blob([message.wav], { type: 'audio/wav' })),
    audio: null,
  };
  $('result').hidden = false;
  $('download').disabled = false;
  $('file-name').textContent = name;
  $('length').textContent = `${seconds} s (${message.samples} samples)`;
  $('counts').textContent = message.summary;
  $('size').textContent = `${message.wav.length} bytes`;
  const report = message.notices.join('\n');
  $('report').textContent = report;
  $('report').hidden = report === '';
  $('waveform').setAttribute('aria-label', `Waveform of ${name}, ${seconds} s`);
  drawWaveform();
  const renderedIn = (performance.now() - rendering.started) / 1000;
  let status = `Rendered ${name}: ${message.summary}, ${seconds} s, in ${renderedIn.toFixed(2)} s.`;
  const streamed = page.playing && page.playing.open ? page.playing : null;
  if (streamed) {
    // It has played since its first stretch: now it is this result.
    streamed.open = false;
    streamed.result = page.result;
    if (page.audio.currentTime >= streamed.endsAt) {
      stopPlaying();  // it has played to its end already
    } else {
      requestAnimationFrame(followPlayback);
    }
  } else if ($('autoplay').checked && !rendering.stopped && message.samples > 0) {
    play();
    markSound(rendering);
  }
  if (rendering.toSound !== undefined) {
    status += ` Playing after ${rendering.toSound.toFixed(2)} s.`;
  }
  showStatus(status);
  $('sha256').textContent = 'computing…';
  if (crypto.subtle) {
    $('sha256').textContent = hex(await crypto.subtle.digest('SHA-256', message.wav));
  } else {
    $('sha256').textContent = 'needs a secure page (https:// or http://localhost)';
  }
  // Everything of the result is shown: the time the benches read.
  document.body.dataset.renderToResult = ((performance.now() - rendering.started) / 1000).toFixed(4);
}

// After a failed render no earlier sound stays in its place, to be played
// or downloaded as if it were this score's.
function clearResult() {
  stopPlaying();
  if (page.result) {
    URL.revokeObjectURL(page.result.url);
    if (page.result.flacUrl) {
      URL.revokeObjectURL(page.result.flacUrl);
    }
  }
  page.result = null;
  $('result').hidden = true;
  $('download').disabled = true;
  $('sha256').textContent = '';
}

// Hands the browser a file to save under `name`.
function save(url, name) {
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
}

// The result's name as a FLAC file.
function flacName(name) {
  return name.replace(/\.wav$/, '.flac');
}

function download() {
  if (!page.result) {
    return;
  }
  if ($('download-format').value !== 'flac') {
    save(page.result.url, page.result.name);
  } else if (page.result.flacUrl) {
    save(page.result.flacUrl, flacName(page.result.name));
  } else {
    // The coordinator makes it from the WAV file's samples, once a result.
    page.flacRequests = (page.flacRequests || 0) + 1;
    page.result.flacId = page.flacRequests;
    page.worker.postMessage({ type: 'flac', id: page.result.flacId, wav: page.result.wav,
                              rate: page.result.rate, channels: page.result.channels });
  }
}

// A FLAC file made for a download: saved if it is still the result's.
function receiveFlac(message) {
  if (!page.result || page.result.flacId !== message.id) {
    return;
  }
  if (message.error) {
    showStatus(`Not downloaded: ${message.error}.`);
    return;
  }
  page.result.flacUrl = URL.createObjectURL(new Blob([message.flac], { type: 'audio/flac' }));
  save(page.result.flacUrl, flacName(page.result.name));
}

// The download button names the format it saves.
function showDownloadFormat() {
  $('download').textContent = `Download ${$('download-format').value === 'flac' ? 'FLAC' : 'WAV'}`;
}

// The 16-bit samples of the WAV file, or of a stretch of it without the
// header, read as the file's little-endian words whatever the machine's
// order.
function pcmSamples(wav, headerBytes = page.settings.wavHeaderBytes) {
  const view = new DataView(wav.buffer, wav.byteOffset + headerBytes);
  const samples = new Float32Array(Math.floor(view.byteLength / 2));
  for (let i = 0; i < samples.length; i += 1) {
    samples[i] = view.getInt16(2 * i, true) / 32768;
  }
  return samples;
}

// ---- sound -----------------------------------------------------------------

function ensureAudio() {
  if (!page.audio && window.AudioContext) {
    page.audio = new AudioContext();
  }
  if (page.audio && page.audio.state === 'suspended') {
    page.audio.resume();
  }
}

// Notes when the sound of a render began, for the status and the benches.
function markSound(rendering) {
  rendering.toSound = (performance.now() - rendering.started) / 1000;
  document.body.dataset.renderToSound = rendering.toSound.toFixed(4);
  document.body.dataset.renderEvents += ' sound';
}

// The context's buffer of `samples`, interleaved in `channels` as a WAV
// file holds them.
function audioBuffer(samples, channels, rate) {
  const frames = Math.floor(samples.length / channels);
  const buffer = page.audio.createBuffer(channels, Math.max(frames, 1), rate);
  for (let channel = 0; channel < channels; channel += 1) {
    const one = new Float32Array(frames);
    for (let i = 0; i < frames; i += 1) {
      one[i] = samples[i * channels + channel];
    }
    buffer.copyToChannel(one, channel);
  }
  return buffer;
}

// A source for `buffer` from the context's time `when` on.
function startSource(buffer, when) {
  const node = page.audio.createBufferSource();
  node.buffer = buffer;
  node.connect(page.audio.destination);
  node.onended = () => {
    const playing = page.playing;
    if (playing && playing.last === node && !playing.open) {
      page.playing = null;
      $('play').disabled = false;
      $('stop').disabled = true;
      drawWaveform();
    }
  };
  node.start(when);
  return node;
}

function play() {
  const result = page.result;
  ensureAudio();
  if (!result || !page.audio || result.samples === 0) {
    return;
  }
  stopPlaying();
  if (!result.audio) {
    result.audio = audioBuffer(pcmSamples(result.wav), result.channels, result.rate);
  }
  const startedAt = page.audio.currentTime;
  const node = startSource(result.audio, startedAt);
  page.playing = { nodes: [node], last: node, startedAt, result, open: false };
  $('stop').disabled = false;
  requestAnimationFrame(followPlayback);
}

// How far ahead of the context's clock the first stretch is put, so that
// none of it is lost to the clock moving on while it is set up.
const streamLead = 0.02;

// Plays a stretch of the render's final samples in its place after the
// ones before. A stretch that comes after its time moves the rest on: a
// pause in the sound, never a sample left out.
function playStretch(message) {
  const rendering = page.rendering;
  if (!rendering || !rendering.stream || !page.audio || message.count === 0) {
    return;
  }
  const now = page.audio.currentTime;
  if (!page.playing || !page.playing.open) {
    stopPlaying();
    page.playing = { nodes: [], last: null, startedAt: now + streamLead, result: null,
                     open: true };
    markSound(rendering);
    document.body.dataset.soundFinalSamples = String(message.from + message.count);
    $('stop').disabled = false;
  }
  const playing = page.playing;
  const buffer = audioBuffer(pcmSamples(new Uint8Array(message.pcm.buffer), 0),
                             rendering.channels, rendering.rate);
  let when = playing.startedAt + message.from / rendering.rate;
  if (when < now) {
    playing.startedAt += now - when;
    when = now;
  }
  playing.last = startSource(buffer, when);
  playing.nodes.push(playing.last);
  playing.endsAt = when + buffer.duration;
}

function stopPlaying() {
  if (page.playing) {
    const { nodes } = page.playing;
    page.playing = null;
    for (const node of nodes) {
      node.onended = null;
      node.stop();
    }
  }
  $('stop').disabled = true;
  drawWaveform();
}

function followPlayback() {
  if (!page.playing) {
    return;
  }
  drawWaveform();
  requestAnimationFrame(followPlayback);
}

// ---- the waveform ----------------------------------------------------------

// The smallest and largest sample of each column and its root mean
// square, kept per result and width.
function columnsOf(result, width) {
  if (result.columns && result.columns.width === width) {
    return result.columns;
  }
  const headerBytes = page.settings.wavHeaderBytes;
  const view = new DataView(result.wav.buffer, result.wav.byteOffset + headerBytes);
  const count = Math.floor(view.byteLength / 2);
  const low = new Float32Array(width);
  const high = new Float32Array(width);
  const rms = new Float32Array(width);
  for (let x = 0; x < width; x += 1) {
    const from = Math.floor((x * count) / width);
    const to = Math.min(count, Math.max(from + 1, Math.floor(((x + 1) * count) / width)));
    let min = 0;
    let max = 0;
    let squares = 0;
    for (let i = from; i < to; i += 1) {
      const sample = view.getInt16(2 * i, true) / 32768;
      min = Math.min(min, sample);
      max = Math.max(max, sample);
      squares += sample * sample;
    }
    low[x] = min;
    high[x] = max;
    rms[x] = to > from ? Math.sqrt(squares / (to - from)) : 0;
  }
  result.columns = { width, low, high, rms };
  return result.columns;
}

function drawWaveform() {
  const canvas = $('waveform');
  const result = page.result;
  if (!result || canvas.clientWidth === 0) {
    return;
  }
  const scale = window.devicePixelRatio || 1;
  const width = Math.round(canvas.clientWidth * scale);
  const height = Math.round(canvas.clientHeight * scale);
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext('2d');
  context.clearRect(0, 0, width, height);
  const middle = height / 2;
  context.fillStyle = '#d6d9de';
  context.fillRect(0, Math.floor(middle), width, 1);
  const { low, high, rms } = columnsOf(result, width);
  // The extremes light, the root mean square dark.
  for (let x = 0; x < width; x += 1) {
    const top = middle - high[x] * middle;
    const bottom = middle - low[x] * middle;
    context.fillStyle = '#a9bde6';
    context.fillRect(x, top, 1, Math.max(1, bottom - top));
    context.fillStyle = '#2f5fb3';
    context.fillRect(x, middle - rms[x] * middle, 1, Math.max(1, 2 * rms[x] * middle));
  }
  if (page.playing && page.playing.result === result) {
    const elapsed = page.audio.currentTime - page.playing.startedAt;
    const x = Math.min(width - 1,
                       Math.floor((elapsed * result.rate * width) / result.samples));
    const line = Math.max(3, Math.round(scale * 3));
    context.fillStyle = '#ffffff';
    context.fillRect(x - scale, 0, line + 2 * scale, height);
    context.fillStyle = '#b3261e';
    context.fillRect(x, 0, line, height);
  }
}

// ---- wiring ----------------------------------------------------------------

function wire() {
  $('render').addEventListener('click', render);
  $('cancel').addEventListener('click', cancel);
  $('play').addEventListener('click', play);
  $('stop').addEventListener('click', () => {
    if (page.rendering) {
      // The stretches still to come stay silent, and so does the result.
      page.rendering.stream = false;
      page.rendering.stopped = true;
    }
    stopPlaying();
  });
  $('download').addEventListener('click', download);
  $('download-format').addEventListener('change', showDownloadFormat);
  $('use-score').addEventListener('click', useScore);
  $('go-to-line').addEventListener('click', () => selectLine(page.markedLine, true));
  $('example').addEventListener('change', (event) => {
    const name = event.target.value;
    if (page.rendering) {
      cancel();  // its result would stand for the example now shown
    }
    load(name, page.examples.get(name));
  });
  $('file').addEventListener('change', (event) => {
    openFile(event.target.files[0]);
    event.target.value = '';
  });
  const score = $('score');
  score.addEventListener('input', () => {
    // Edited: the editor's text is the score now, a typed one, no longer
    // the example or the file it came from.
    page.source = { kind: 'score', name: typedName, bytes: null };
    $('midi-source').hidden = true;
    $('unit').disabled = false;
    if (page.markedLine) {
      clearError();
    } else {
      drawGutter();
    }
  });
  score.addEventListener('scroll', drawGutter);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      render();
    } else if (event.key === 'Escape' && page.rendering) {
      event.preventDefault();
      cancel();
    }
  });
  window.addEventListener('resize', () => {
    drawWaveform();
    drawGutter();
  });
  wireDrop();
}

function wireDrop() {
  const hint = $('drop-hint');
  let depth = 0;
  document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    depth += 1;
    hint.hidden = false;
  });
  document.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    hint.hidden = depth > 0 ? hint.hidden : true;
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    depth = 0;
    hint.hidden = true;
    openFile(event.dataTransfer.files[0]);
  });
}

// A page opened from the disk may not load its own parts (a browser
// fetches nothing from file: URLs): say how to serve it instead.
function openedAsFile() {
  const folder = decodeURIComponent(location.pathname.replace(/\/[^/]*$/, '')) || '/';
  return 'The page could not load: it was opened as a file, and a browser loads ' +
         'its parts only from a web server. Serve its folder, for example with ' +
         `python3 -m http.server --bind 127.0.0.1 -d '${folder}' 8000, ` +
         'and open http://localhost:8000/';
}

async function main() {
  wire();
  try {
    await loadEverything();
  } catch (failure) {
    showStatus(location.protocol === 'file:' ? openedAsFile()
                                             : `The page could not load: ${failure.message}`);
    return;
  }
  fillExamples();
  const first = page.examples.keys().next().value;
  load(first, page.examples.get(first));
  const workers = renderWorkerCount();
  page.workers = workers.count;
  showWorkerNotice(workers.refused, workers.count);
  document.body.dataset.workers = String(page.workers);
  startWorker();
  showStatus('Ready: Render (Ctrl+Enter) plays the score.');
  document.body.dataset.ready = 'true';
}

main();
