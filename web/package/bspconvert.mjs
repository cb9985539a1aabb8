// bspconvert for JavaScript: converts worlds of the PS2 release of Vortalin to the PC release's
// compressed container, reads what a world holds, exports its geometry as binary glTF and puts an
// edited export back, with the
// console program's library built to WebAssembly (bspconvert.wasm beside this file). Runs in
// Node.js 18 and later and in browsers, on the main thread or in a worker. Nothing is sent
// anywhere: the bytes given are converted where this code runs.
import createBspconvertCore from 'bspconvert-core';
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

const library = createLibrary(async () =>
  createBspconvertCore({ wasmBinary: await wasmBytes(), locateFile: (file) => file }));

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
