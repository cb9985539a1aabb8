// The page: worlds dropped or picked are converted one per worker (at most two at a time), each
// with a row that shows its progress, its --info summary, links that save the results, or its
// error; a world's geometry is shown in the 3D view. A converted row takes an edited .glb back
// (picked, or dropped on the row), which a worker of its own puts into the row's input as
// --import-gltf does. Everything happens in this page: the library
// (WebAssembly) travels inside this script, the workers start from its text, nothing is fetched.
import createBspconvertCore from 'bspconvert-core';
import { createLibrary } from '../module/library.mjs';
import { instantiateCompiled } from '../module/instantiate.mjs';
import { createCompressors } from './compressors.mjs';
import { WorldView } from './viewer.mjs';

/* global BSPCONVERT_VERSION, WORKER_SOURCE, VIEW_WORKER_SOURCE, WASM_BASE64 */
// Compiled once, for the page's thread and every worker.
const compiled = WebAssembly.compile(Uint8Array.from(atob(WASM_BASE64), (c) => c.charCodeAt(0)));
const workerUrl = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
const viewWorkerUrl = URL.createObjectURL(new Blob([VIEW_WORKER_SOURCE], { type: 'text/javascript' }));
const PARALLEL = Math.max(1, Math.min(2, navigator.hardwareConcurrency || 1));
// The compression workers that the conversions share: one per core, or as many as the page's
// address asks (index.html?threads=3), as the console program's --threads.
const threads = Math.max(0, Number.parseInt(new URLSearchParams(location.search).get('threads') ?? '', 10) || 0);
const compressors = createCompressors(workerUrl, compiled, threads || navigator.hardwareConcurrency || 1);

const $ = (id) => document.getElementById(id);
const rows = $('rows');
const waiting = [];
let running = 0;
let view = null;
let showing = null;  // the row whose world the view card shows, or waits for
const results = new Set();  // object URLs to let go of when the list is cleared

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value);
  }
  node.append(...children);
  return node;
}

function bytesText(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

const count = (n, word) => `${n.toLocaleString('en')} ${word}${n === 1 ? '' : 's'}`;

// The module on the page's own thread, loaded at the first folder, for the console program's rule
// of which of a folder's files are worlds.
const names = createLibrary(async () => instantiateCompiled(createBspconvertCore, await compiled));

// Those of a folder's files (File objects or file entries) that the console program takes, in
// their order.
async function worldFiles(files) {
  const taken = await Promise.all(files.map((file) => names.isWorldFileName(file.name)));
  return files.filter((_, index) => taken[index]);
}

function addFiles(files) {
  if (files.length === 0) return;
  $('files-card').hidden = false;
  for (const file of files) {
    const row = element('li', { class: 'row', 'data-state': 'waiting' });
    const status = element('span', { class: 'status', text: 'Waiting…' });
    const progress = element('progress', { max: '100', value: '0', 'aria-label': `Progress of ${file.name}` });
    row.append(element('div', { class: 'name' }, file.name, ' ', element('span', { class: 'size', text: `(${bytesText(file.size)})` })),
               element('div', { class: 'actions' }, status), progress);
    rows.append(row);
    waiting.push({ file, row, status, progress });
  }
  pump();
}

function pump() {
  while (running < PARALLEL && waiting.length > 0) {
    running += 1;
    convert(waiting.shift()).finally(() => {
      running -= 1;
      pump();
    });
  }
}

// A worker of the conversions' script, given `job` (a message: a file to convert, or an edit to
// put back) with the module and ports to the page's compression workers, whose stopping it is
// told of. `stop()` ends it and lets go of its ports; `onFailure(error)` is told when it could not
// be given its job.
function jobWorker(job, onFailure) {
  const worker = new Worker(workerUrl);
  const started = (async () => {
    const wasmModule = await compiled;
    const { ports, release } = await compressors.connect((index, message) => {
      worker.postMessage({ type: 'compressor-stopped', index, message });
    });
    worker.postMessage({ ...job, wasmModule, ports }, ports);
    return release;
  })();
  started.catch(onFailure);
  return {
    worker,
    stop() {
      worker.terminate();
      started.then((release) => release(), () => {});
    },
  };
}

// Converts one row's file in a worker of its own. The worker tells each result as soon as it has
// it: the converted world is offered for saving at once, the --info summary and the block list
// follow the inspection, and the .glb (its link, the 3D view, the notes) the export, after which
// the row is done.
function convert({ file, row, status, progress }) {
  row.dataset.state = 'working';
  status.textContent = 'Reading…';
  const conversion = { file, row, status, progress, actions: row.querySelector('.actions') };
  return new Promise((resolve) => {
    const fail = (error) => {
      showFailure(row, status, progress, error);
      giveUpView(row);
      end();
    };
    const { worker, stop } = jobWorker({ file, name: file.name },
                                       (error) => fail({ kind: 'error', message: String(error?.message ?? error) }));
    const end = () => {
      stop();
      resolve();
    };
    worker.onmessage = ({ data }) => {
      if (data.type === 'progress') {
        // The scan takes the first fifth of the bar, the compression the rest.
        if (data.stage === 'converting') {
          status.textContent = `Converting… ${data.percent}%`;
          progress.value = data.percent / 5;
        } else if (data.stage === 'compressing') {
          status.textContent = `Compressing… ${data.percent}%`;
          progress.value = 20 + (data.percent * 4) / 5;
        } else {
          status.textContent = 'Reading the geometry…';
          progress.value = 100;
        }
        return;
      }
      if (data.type === 'converted') {
        showConverted(conversion, data);
        return;
      }
      if (data.type === 'inspected') {
        showInspection(conversion, data);
        return;
      }
      if (data.type === 'crashed') {
        fail({ kind: 'error', message: data.message });
        return;
      }
      showResult(conversion, data);
      end();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      fail({ kind: 'error', message: event.message || 'the conversion stopped' });
    };
  });
}

function showFailure(row, status, progress, error) {
  row.dataset.state = 'failed';
  status.textContent = 'Not converted';
  progress.remove();
  row.append(element('p', { class: 'alert', role: 'alert', text: `${error.kind}: ${error.message}` }));
}

// A link that saves `blob` (a Blob, or bytes made into one of `type`) as `name`.
function saveLink(blob, name, label, type) {
  if (!(blob instanceof Blob)) blob = new Blob([blob], { type });
  const url = URL.createObjectURL(blob);
  results.add(url);
  return element('a', { class: 'button small', href: url, download: name, text: `${label} ${name}`,
                        title: `${name}, ${bytesText(blob.size)}` });
}

// The notes of a result (warnings, blocks left out of the glTF), folded under their count.
function notesOf(notes) {
  const list = element('ul');
  for (const note of notes.slice(0, 50)) list.append(element('li', { text: note }));
  if (notes.length > 50) list.append(element('li', { text: `and ${notes.length - 50} more` }));
  return element('details', { class: 'warnings' }, element('summary', { text: count(notes.length, 'note') }), list);
}

// The button and the drop target of a converted row that put an edited .glb back into its input.
function offerPutBack(file, row, actions, shown) {
  const picker = element('input', { type: 'file', accept: '.glb,model/gltf-binary', class: 'visually-hidden',
                                    tabindex: '-1', 'aria-label': `Edited glTF of ${file.name}` });
  const button = element('button', { type: 'button', class: 'button small', text: 'Put an edited glTF back…' });
  button.addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    const [glb] = picker.files;
    picker.value = '';
    if (glb) putBack(file, row, shown, glb);
  });
  actions.append(button, picker);
  row.addEventListener('dragover', (event) => {
    event.preventDefault();
    row.classList.add('over');
  });
  row.addEventListener('dragleave', () => row.classList.remove('over'));
  row.addEventListener('drop', (event) => {
    row.classList.remove('over');
    const glb = [...(event.dataTransfer?.files ?? [])].find((dropped) => dropped.name.toLowerCase().endsWith('.glb'));
    if (!glb) return;  // worlds dropped on a row join the list, as anywhere on the page
    event.preventDefault();
    event.stopPropagation();
    $('dropzone').classList.remove('over');
    putBack(file, row, shown, glb);
  });
}

// Puts `glb` back into the row's input in a worker of its own: the edited world is offered under
// the conversion's name and shown in the 3D view, or the report is shown in the row.
function putBack(file, row, shown, glb) {
  if (row.dataset.edit === 'working') return;
  row.dataset.edit = 'working';
  let box = row.querySelector('.edit');
  if (!box) {
    box = element('div', { class: 'edit' });
    row.append(box);
  }
  const status = element('span', { class: 'status', text: `Putting ${glb.name} back…` });
  box.replaceChildren(status);
  // An earlier edit's view, still on its way, would show the wrong world.
  shown.putBack?.stop();
  const alert = (error) => box.append(element('p', { class: 'alert', role: 'alert', text: `${error.kind}: ${error.message}` }));
  const failed = (error) => {
    // Once the edited world is offered, what fails is only its view.
    if (row.dataset.edit === 'done') return alert(error);
    row.dataset.edit = 'failed';
    status.textContent = `${glb.name} not put back`;
    alert(error);
  };
  const { worker, stop } = jobWorker({ type: 'import', file, glb, name: file.name }, (error) => {
    stop();
    shown.putBack = null;
    failed({ kind: 'error', message: String(error?.message ?? error) });
  });
  shown.putBack = { stop };
  worker.onmessage = ({ data }) => {
    if (data.type === 'progress') {
      if (row.dataset.edit === 'working') {
        status.textContent = data.stage === 'converting' ? `Putting ${glb.name} back… ${data.percent}%`
          : data.stage === 'compressing' ? `Compressing… ${data.percent}%` : 'Reading the edited geometry…';
      }
      return;
    }
    if (data.type === 'imported' && !data.error) {
      // Offered now; the view follows.
      row.dataset.edit = 'done';
      status.textContent = `${glb.name} put back: ${count(data.replacedBlocks.length, 'block')} replaced`;
      box.append(' ', saveLink(data.output, data.names.converted, 'Save edited', 'application/octet-stream'));
      if (data.warnings.length > 0) box.append(notesOf(data.warnings));
      return;
    }
    stop();
    shown.putBack = null;
    if (data.type === 'crashed') return failed({ kind: 'error', message: data.message });
    if (data.error) return failed(data.error);
    // The view reads the .glb from a Blob, in a worker of its own.
    shown.glb = new Blob([data.glb], { type: 'model/gltf-binary' });
    shown.info = data.info;
    showWorld(row, file.name, shown.glb, shown.info);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    stop();
    shown.putBack = null;
    failed({ kind: 'error', message: event.message || 'the import stopped' });
  };
}

// The converted world, offered for saving while the worker still reads its geometry.
function showConverted(conversion, data) {
  conversion.converted = data;
  if (!data.output) return;
  conversion.saveConverted = saveLink(data.output, data.names.converted, 'Save', 'application/octet-stream');
  conversion.status.before(conversion.saveConverted);
}

// The --info summary of the row, and the world's block list in the view if no other world has it.
function showInspection(conversion, data) {
  const { file, row } = conversion;
  const info = data.info;
  conversion.info = info;
  if (!info) return;
  const blocks = info.ps2Blocks + info.pcBlocks;
  const warnings = (conversion.converted?.warnings ?? []).length;
  row.append(element('p', { class: 'summary', text:
    `${info.container ? 'Container' : 'Plain world'}, ${bytesText(info.worldBytes)}: ${count(blocks, 'block')} ` +
    `(${info.ps2Blocks} PS2, ${info.pcBlocks} PC), ${count(info.vertices, 'vertex').replace('vertexs', 'vertices')}, ` +
    `${count(info.triangles, 'triangle')}, ${count(warnings, 'warning')}` }));
  // The geometry follows with the export.
  if (showing === null) showWorld(row, file.name, null, info);
}

// The export: its link, the 3D view if the view waits for this world, the notes, and the row done
// (or failed, if the conversion did).
function showResult(conversion, data) {
  const { file, row, status, progress, actions, converted = {} } = conversion;
  progress.remove();
  // What the row's 3D view shows: the world's geometry, the edited world's once one is put back.
  // The view reads the .glb from the Blob that the link saves, in a worker of its own.
  const shown = { glb: data.glb && new Blob([data.glb], { type: 'model/gltf-binary' }), info: conversion.info };
  const offered = conversion.saveConverted ? [conversion.saveConverted] : [];
  if (shown.glb) {
    offered.push(saveLink(shown.glb, converted.names.gltf, 'Save'));
    const show = element('button', { type: 'button', class: 'button small', text: 'Show in 3D' });
    show.addEventListener('click', () => showWorld(row, file.name, shown.glb, shown.info));
    offered.push(show);
  }
  actions.replaceChildren(...offered);
  if (converted.output && !converted.error) offerPutBack(file, row, actions, shown);
  const notes = [...(converted.warnings ?? []), ...(data.gltfWarnings ?? [])];
  if (notes.length > 0) row.append(notesOf(notes));
  if (showing === row) {
    // The view waits for this world's geometry; with none to show, the next world may have it.
    if (shown.glb) showGeometry(shown.glb);
    else giveUpView(row);
  }
  if (converted.error) {
    showFailure(row, status, { remove() {} }, converted.error);
    return;
  }
  row.dataset.state = 'done';
  status.textContent = 'Converted';
}

// The block list is built in slices of a few milliseconds (and at most a few hundred rows), each
// a task of its own, so that a world of thousands of blocks never holds up the page while its list
// grows; a list begun later stops the one before it. Each slice is marked with User Timing under
// this name, with the rows it added (detail.rows).
const SLICE_MILLISECONDS = 8;
const SLICE_ROWS = 256;
const BLOCK_LIST_SLICE = 'bspconvert block list slice';
let listing = 0;  // counts the lists begun: a slice of an older list finds it has been replaced

// A task of its own after the tasks waiting now (input and drawing among them). Unlike a timer,
// a message is neither clamped nor throttled in a tab in the background.
function nextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

function blockItem(block, list) {
  const hex = `0x${block.offset.toString(16).toUpperCase()}`;
  const meshName = `block ${hex.replace('0X', '0x')} slot ${block.slots[0]}`;
  const text = block.error
    ? `${block.form}, slots ${block.slots.join(', ')}: ${block.error}`
    : `${block.form}, slot${block.slots.length > 1 ? 's' : ''} ${block.slots.join(', ')}: ` +
      `${count(block.vertices, 'vertex').replace('vertexs', 'vertices')}, ${count(block.triangles, 'triangle')}`;
  const button = element('button', { type: 'button', 'aria-pressed': 'false', 'data-mesh': meshName },
                         element('span', { class: 'offset', text: hex }), ` ${text}`);
  if (block.error) button.classList.add('bad');
  button.addEventListener('click', () => {
    const pressed = button.getAttribute('aria-pressed') === 'true';
    list.querySelector('button[aria-pressed="true"]')?.setAttribute('aria-pressed', 'false');
    button.setAttribute('aria-pressed', String(!pressed));
    view.select(pressed ? null : meshName);
  });
  return element('li', {}, button);
}

// Fills the list with the blocks of `info`, a slice at a time; busy (aria-busy) until it is whole.
async function showBlocks(info) {
  const generation = ++listing;
  const list = $('blocks');
  list.replaceChildren();
  list.setAttribute('aria-busy', 'true');
  const blocks = info?.blocks ?? [];
  for (let next = 0; next < blocks.length;) {
    // Every slice in a task of its own, the first too: not in the task that gave the list.
    await nextTask();
    if (generation !== listing) return;
    const start = performance.now();
    const slice = document.createDocumentFragment();
    const first = next;
    const last = Math.min(blocks.length, next + SLICE_ROWS);
    do slice.append(blockItem(blocks[next++], list));
    while (next < last && performance.now() - start < SLICE_MILLISECONDS);
    list.append(slice);
    performance.measure(BLOCK_LIST_SLICE, { start, end: performance.now(), detail: { rows: next - first } });
  }
  list.setAttribute('aria-busy', 'false');
}

// The geometry (a .glb's Blob) of the world whose list the view card shows, built a slice per
// frame; the block chosen meanwhile lit up. The view is busy until it has drawn every block.
async function showGeometry(glb) {
  const canvas = $('view');
  canvas.setAttribute('aria-busy', 'true');
  const building = view.show(glb);
  const chosen = $('blocks').querySelector('button[aria-pressed="true"]');
  if (chosen) view.select(chosen.dataset.mesh);
  try {
    // False when another world took the view first: that one's building says when it is done.
    if (!(await building)) return;
  } catch (error) {
    $('view-name').textContent += ` (not drawn: ${error.message})`;
  }
  canvas.setAttribute('aria-busy', 'false');
}

// The view card no longer waits for the geometry of `row`'s world, which will not come: the next
// world inspected may have it.
function giveUpView(row) {
  if (showing !== row) return;
  showing = null;
  $('view').setAttribute('aria-busy', 'false');
}

// Gives the view card to the world of `owner` (a row): its name and block list at once, its
// geometry now if `glb` is given, else when the row's export gives it (busy until then).
function showWorld(owner, name, glb, info) {
  showing = owner;
  $('view-card').hidden = false;
  $('view-name').textContent = name;
  view ??= new WorldView($('view'), () => new Worker(viewWorkerUrl));
  showBlocks(info);
  if (glb) {
    showGeometry(glb);
  } else {
    view.clear();
    $('view').setAttribute('aria-busy', 'true');
  }
}

// Files and folders dropped: a folder stands for the world files directly in it.
async function droppedFiles(items) {
  const files = [];
  const entries = [...items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
  for (const entry of entries) {
    if (entry.isFile) {
      files.push(await fileOf(entry));
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      const children = [];
      for (let batch; (batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject))).length > 0;)
        children.push(...batch);
      children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
      for (const child of await worldFiles(children.filter((child) => child.isFile))) files.push(await fileOf(child));
    }
  }
  return files;
}

function start() {
  $('version').textContent = `version ${BSPCONVERT_VERSION}`;
  $('files').addEventListener('change', (event) => {
    addFiles([...event.target.files]);
    event.target.value = '';
  });
  $('folder').addEventListener('change', async (event) => {
    // Only the files directly in the folder chosen: "folder/name".
    const chosen = [...event.target.files].filter((file) => (file.webkitRelativePath || file.name).split('/').length <= 2);
    event.target.value = '';
    addFiles(await worldFiles(chosen));
  });
  const zone = $('dropzone');
  for (const target of [document.body]) {
    target.addEventListener('dragover', (event) => {
      event.preventDefault();
      zone.classList.add('over');
    });
    target.addEventListener('dragleave', () => zone.classList.remove('over'));
    target.addEventListener('drop', async (event) => {
      event.preventDefault();
      zone.classList.remove('over');
      addFiles(await droppedFiles(event.dataTransfer.items));
    });
  }
  $('clear').addEventListener('click', () => {
    for (const url of results) URL.revokeObjectURL(url);
    results.clear();
    for (const row of [...rows.children]) if (row.dataset.state === 'done' || row.dataset.state === 'failed') row.remove();
    if (rows.children.length === 0) $('files-card').hidden = true;
  });
  $('reset-view').addEventListener('click', () => view?.resetView());
}

start();
