// The page: worlds dropped or picked are converted one per worker (at most two at a time), each
// with a row that shows its progress, its --info summary, links that save the results, or its
// error; a world's geometry is shown in the 3D view. A converted row takes an edited .glb back
// (picked, or dropped on the row), which a worker of its own puts into the row's input as
// --import-gltf does. Everything happens in this page: the library
// (WebAssembly) travels inside this script, the workers start from its text, nothing is fetched.
import createBspconvertCore from 'bspconvert-core';
import { createLibrary } from '../module/library.mjs';
import { WorldView } from './viewer.mjs';

/* global BSPCONVERT_VERSION, WORKER_SOURCE, WASM_BASE64 */
const wasm = Uint8Array.from(atob(WASM_BASE64), (c) => c.charCodeAt(0)).buffer;
const workerUrl = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
const PARALLEL = Math.max(1, Math.min(2, navigator.hardwareConcurrency || 1));

const $ = (id) => document.getElementById(id);
const rows = $('rows');
const waiting = [];
let running = 0;
let view = null;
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
const names = createLibrary(() => createBspconvertCore({ wasmBinary: wasm, locateFile: (path) => path }));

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

function convert({ file, row, status, progress }) {
  row.dataset.state = 'working';
  status.textContent = 'Reading…';
  return new Promise((resolve) => {
    const worker = new Worker(workerUrl);
    const end = () => {
      worker.terminate();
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
      if (data.type === 'crashed') showFailure(row, status, progress, { kind: 'error', message: data.message });
      else showResult(file, row, status, progress, data);
      end();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      showFailure(row, status, progress, { kind: 'error', message: event.message || 'the conversion stopped' });
      end();
    };
    worker.postMessage({ wasm, file, name: file.name });
  });
}

function showFailure(row, status, progress, error) {
  row.dataset.state = 'failed';
  status.textContent = 'Not converted';
  progress.remove();
  row.append(element('p', { class: 'alert', role: 'alert', text: `${error.kind}: ${error.message}` }));
}

function saveLink(bytes, name, label, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  results.add(url);
  return element('a', { class: 'button small', href: url, download: name, text: `${label} ${name}`,
                        title: `${name}, ${bytesText(bytes.length)}` });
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
  const worker = new Worker(workerUrl);
  const failed = (error) => {
    row.dataset.edit = 'failed';
    status.textContent = `${glb.name} not put back`;
    box.append(element('p', { class: 'alert', role: 'alert', text: `${error.kind}: ${error.message}` }));
  };
  worker.onmessage = ({ data }) => {
    if (data.type === 'progress') {
      status.textContent = data.stage === 'converting' ? `Putting ${glb.name} back… ${data.percent}%`
        : data.stage === 'compressing' ? `Compressing… ${data.percent}%` : 'Reading the edited geometry…';
      return;
    }
    worker.terminate();
    if (data.type === 'crashed') return failed({ kind: 'error', message: data.message });
    if (data.error) return failed(data.error);
    row.dataset.edit = 'done';
    status.textContent = `${glb.name} put back: ${count(data.replacedBlocks.length, 'block')} replaced`;
    box.append(' ', saveLink(data.output, data.names.converted, 'Save edited', 'application/octet-stream'));
    if (data.warnings.length > 0) box.append(notesOf(data.warnings));
    shown.glb = data.glb;
    shown.info = data.info;
    showWorld(file.name, shown.glb, shown.info);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    worker.terminate();
    failed({ kind: 'error', message: event.message || 'the import stopped' });
  };
  worker.postMessage({ type: 'import', wasm, file, glb, name: file.name });
}

function showResult(file, row, status, progress, data) {
  progress.remove();
  const actions = row.querySelector('.actions');
  actions.replaceChildren();
  // What the row's 3D view shows: the world's geometry, the edited world's once one is put back.
  const shown = { glb: data.glb, info: data.info };
  if (data.output) actions.append(saveLink(data.output, data.names.converted, 'Save', 'application/octet-stream'));
  if (data.glb) actions.append(saveLink(data.glb, data.names.gltf, 'Save', 'model/gltf-binary'));
  if (data.glb) {
    const show = element('button', { type: 'button', class: 'button small', text: 'Show in 3D' });
    show.addEventListener('click', () => showWorld(file.name, shown.glb, shown.info));
    actions.append(show);
  }
  if (data.output && !data.error) offerPutBack(file, row, actions, shown);
  const info = data.info;
  if (info) {
    const blocks = info.ps2Blocks + info.pcBlocks;
    const warnings = (data.warnings ?? []).length;
    row.append(element('p', { class: 'summary', text:
      `${info.container ? 'Container' : 'Plain world'}, ${bytesText(info.worldBytes)}: ${count(blocks, 'block')} ` +
      `(${info.ps2Blocks} PS2, ${info.pcBlocks} PC), ${count(info.vertices, 'vertex').replace('vertexs', 'vertices')}, ` +
      `${count(info.triangles, 'triangle')}, ${count(warnings, 'warning')}` }));
  }
  const notes = [...(data.warnings ?? []), ...(data.gltfWarnings ?? [])];
  if (notes.length > 0) row.append(notesOf(notes));
  if (data.error) {
    showFailure(row, status, { remove() {} }, data.error);
    return;
  }
  row.dataset.state = 'done';
  status.textContent = 'Converted';
  if (data.glb && !view?.shown) showWorld(file.name, data.glb, info);
}

function showWorld(name, glb, info) {
  $('view-card').hidden = false;
  $('view-name').textContent = name;
  view ??= new WorldView($('view'));
  view.show(glb);
  view.shown = true;
  const list = $('blocks');
  list.replaceChildren();
  for (const block of info?.blocks ?? []) {
    const hex = `0x${block.offset.toString(16).toUpperCase()}`;
    const meshName = `block ${hex.replace('0X', '0x')} slot ${block.slots[0]}`;
    const text = block.error
      ? `${block.form}, slots ${block.slots.join(', ')}: ${block.error}`
      : `${block.form}, slot${block.slots.length > 1 ? 's' : ''} ${block.slots.join(', ')}: ` +
        `${count(block.vertices, 'vertex').replace('vertexs', 'vertices')}, ${count(block.triangles, 'triangle')}`;
    const button = element('button', { type: 'button', 'aria-pressed': 'false' }, element('span', { class: 'offset', text: hex }), ` ${text}`);
    if (block.error) button.classList.add('bad');
    button.addEventListener('click', () => {
      const pressed = button.getAttribute('aria-pressed') === 'true';
      for (const other of list.querySelectorAll('button')) other.setAttribute('aria-pressed', 'false');
      button.setAttribute('aria-pressed', String(!pressed));
      view.select(pressed ? null : meshName);
    });
    list.append(element('li', {}, button));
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
