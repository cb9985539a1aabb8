// bspconvert for JavaScript: converts worlds of the PS2 release of Vortalin to the PC release's
// compressed container, reads what a world holds, exports its geometry as binary glTF and puts an
// edited export back, with the
// console program's library built to WebAssembly (bspconvert.wasm beside this file). Runs in
// Node.js 18 and later and in browsers, on the main thread or in a worker. Nothing is sent
// anywhere: the bytes given are converted where this code runs. A conversion is compressed on a
// pool of workers (bspconvert-worker.mjs beside this file: Node.js's worker threads, or module
// workers in a browser), one per core unless told otherwise; they never keep Node.js running.
import createBspconvertCore from 'bspconvert-core';
import { instantiateCompiled } from '../module/instantiate.mjs';
import { BspconvertError, createLibrary } from '../module/library.mjs';

export { BspconvertError };

// The module's .wasm: read from the disk in Node.js, fetched beside this file elsewhere.
async function wasmBytes() {
  const url = new URL('./bspconvert.wasm', import.meta.url);
  if (typeof process === 'object' && process.versions?.node && url.protocol === 'file:') {
    const { readFile } = await import(/* webpackIgnore: true */ 'node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`bspconvert: cannot load ${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

const isNode = typeof process === 'object' && process.versions?.node;

// The module, compiled once for the calling thread and every worker.
let compiled = null;
function wasmModule() {
  compiled ??= wasmBytes().then((bytes) => WebAssembly.compile(bytes)).catch((error) => {
    compiled = null;
    throw error;
  });
  return compiled;
}

const instantiate = (module) => instantiateCompiled(createBspconvertCore, module);

// The way to start a compression worker: a function that gives its channel (deflate_pool.mjs),
// or none where workers cannot be started.
async function workerStarter(module) {
  const url = new URL('./bspconvert-worker.mjs', import.meta.url);
  if (isNode) {
    const { Worker, MessageChannel, receiveMessageOnPort } = await import(/* webpackIgnore: true */ 'node:worker_threads');
    return () => {
      const { port1, port2 } = new MessageChannel();
      // Without the caller's options for Node.js (--input-type, --eval: the worker is a module file).
      const worker = new Worker(url, { workerData: { port: port2, wasmModule: module }, transferList: [port2], execArgv: [] });
      let closing = false;
      return {
        post: (message, transfer) => port1.postMessage(message, transfer),
        poll: () => receiveMessageOnPort(port1)?.message,
        listen(onMessage, onFailure) {
          port1.on('message', onMessage);
          worker.on('error', onFailure);
          worker.on('exit', (code) => {
            if (!closing) onFailure(new Error(`it exited with code ${code}`));
          });
        },
        hold(busy) {
          if (busy) {
            worker.ref();
            port1.ref();
          } else {
            worker.unref();
            port1.unref();
          }
        },
        close() {
          closing = true;
          port1.close();
          worker.terminate();
        },
      };
    };
  }
  if (typeof Worker !== 'function') return undefined;
  return () => {
    const worker = new Worker(url, { type: 'module' });
    worker.postMessage({ wasmModule: module });
    return {
      post: (message, transfer) => worker.postMessage(message, transfer),
      poll: () => undefined,
      listen(onMessage, onFailure) {
        worker.onmessage = ({ data }) => onMessage(data);
        worker.onerror = (event) => {
          event.preventDefault?.();
          onFailure(new Error(event.message || 'it failed to start'));
        };
      },
      hold() {},
      close: () => worker.terminate(),
    };
  };
}

// One per core: what the machine says it has.
function cores() {
  if (isNode) return nodeCores;
  return globalThis.navigator?.hardwareConcurrency ?? 1;
}
let nodeCores = 1;
if (isNode) {
  const os = await import(/* webpackIgnore: true */ 'node:os');
  nodeCores = os.availableParallelism?.() ?? os.cpus().length;
}

let starter = null;
const library = createLibrary(async () => {
  const module = await wasmModule();
  starter = await workerStarter(module);
  return instantiate(module);
}, {
  startWorker: () => {
    if (!starter) throw new Error('no workers here');
    return starter();
  },
  defaultThreads: cores,
});

// Converts one world file (a plain world or the compressed container) to the PC container:
// { output, outputName, remarks, warnings, ... }; see bspconvert.d.ts.
export const convert = library.convert;
// The conversion with every block that an edited export (binary glTF) names replaced by its
// geometry: what convert gives and { replacedBlocks }.
export const importGltf = library.importGltf;
// What the world in a file holds: the file's object of `bspconvert --info --json`, without "file".
export const inspect = library.inspect;
// The world's geometry as binary glTF 2.0: the bytes that `bspconvert --gltf` writes.
export const exportGltf = library.exportGltf;
// The same with what `--gltf` reports: { glb, meshes, vertices, triangles, warnings }.
export const exportGltfReport = library.exportGltfReport;
// The names the console program gives the outputs of a file: { converted, gltf }.
export const outputNames = library.outputNames;
// Whether the console program takes a folder's file of this name as a world file: true or false.
export const isWorldFileName = library.isWorldFileName;

// The package's version: the console program's.
export function version() {
  return BSPCONVERT_VERSION;
}
