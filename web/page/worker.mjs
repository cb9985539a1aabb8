// One conversion of the page, in a worker of its own so that the page never waits: the file's
// bytes are converted, inspected and exported here, and each result goes back to the page as soon
// as it is ready ('converted', then 'inspected', then 'exported', the last message), so that the
// converted world can be saved while its geometry is still read; or one edited .glb put back into
// a converted row's input (type 'import'), the edited world offered at once and then inspected and
// exported for the 3D view. The page sends the module's WebAssembly bytes with the file (a page opened from the disk
// can fetch nothing, so the bytes travel inside its script).
//
// A conversion is compressed on workers of its own, started from this same script (its text, which
// the page sends as `source`: a page opened from the disk has an opaque origin, and a worker may
// start a worker only from a blob of its own) and given the module compiled here: each deflates
// the chunks that the conversion offers it (type 'deflate', web/module/deflate_worker.mjs),
// `threads` of them (one per core unless the page says otherwise). They end with this worker.
import createBspconvertCore from 'bspconvert-core';
import { instantiateCompiled } from '../module/instantiate.mjs';
import { serveChunks } from '../module/deflate_worker.mjs';
import { createLibrary } from '../module/library.mjs';

const instantiate = (wasmModule) => instantiateCompiled(createBspconvertCore, wasmModule);

// A compression worker's channel (deflate_pool.mjs): a worker of this script, told to deflate.
function compressionWorker(scriptUrl, wasmModule) {
  const worker = new Worker(scriptUrl);
  worker.postMessage({ type: 'deflate', wasmModule });
  return {
    post: (message, transfer) => worker.postMessage(message, transfer),
    poll: () => undefined,
    listen(onMessage, onFailure) {
      worker.onmessage = ({ data }) => onMessage(data);
      worker.onerror = (event) => {
        event.preventDefault();
        onFailure(new Error(event.message || 'it could not start'));
      };
    },
    hold() {},
    close: () => worker.terminate(),
  };
}

// This worker as a compression worker: the chunks that follow the first message.
let deflating = null;

function failure(error) {
  if (typeof error?.kind === 'string') return { kind: error.kind, message: error.message };
  throw error;
}

const progress = (told) => self.postMessage({ type: 'progress', ...told });

// The edited world is offered as soon as it is made ('imported', a copy, since the worker reads it
// again), then inspected and exported for the 3D view ('imported-view').
async function putBack(library, { file, glb, name, threads }) {
  const [bytes, glbBytes] = await Promise.all([file, glb].map(async (blob) => new Uint8Array(await blob.arrayBuffer())));
  const names = await library.outputNames(name);
  let imported;
  try {
    imported = await library.importGltf(bytes, glbBytes, { onProgress: progress, threads });
  } catch (error) {
    self.postMessage({ type: 'imported', names, error: failure(error) });
    return;
  }
  self.postMessage({ type: 'imported', names, output: imported.output, warnings: imported.warnings,
                     replacedBlocks: imported.replacedBlocks });
  const view = { type: 'imported-view' };
  try {
    view.info = await library.inspect(imported.output);
    view.glb = (await library.exportGltfReport(imported.output)).glb;
  } catch (error) {
    view.error = failure(error);
  }
  self.postMessage(view, view.glb ? [view.glb.buffer] : []);
}

self.onmessage = async ({ data }) => {
  if (deflating) {
    deflating(data);
    return;
  }
  if (data.type === 'deflate') {
    serveChunks(instantiate(data.wasmModule), (onMessage) => {
      deflating = onMessage;
    }, (message, transfer) => self.postMessage(message, transfer));
    return;
  }
  const { wasm, file, name, threads, source } = data;
  // Compiled once, for this worker and its compression workers (asked for once it is loaded).
  let compiled = null;
  let scriptUrl = null;
  const library = createLibrary(async () => {
    compiled = await WebAssembly.compile(wasm);
    return instantiate(compiled);
  }, {
    startWorker: () => {
      scriptUrl ??= URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      return compressionWorker(scriptUrl, compiled);
    },
    defaultThreads: () => self.navigator?.hardwareConcurrency ?? 1,
  });
  try {
    if (data.type === 'import') {
      await putBack(library, data);
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const converted = { type: 'converted', names: await library.outputNames(name) };
    try {
      const result = await library.convert(bytes, { onProgress: progress, threads });
      converted.output = result.output;
      converted.warnings = result.warnings;
    } catch (error) {
      converted.error = failure(error);
    }
    self.postMessage(converted, converted.output ? [converted.output.buffer] : []);
    self.postMessage({ type: 'progress', stage: 'inspecting', percent: 100 });
    const inspected = { type: 'inspected' };
    try {
      inspected.info = await library.inspect(bytes);
    } catch (error) {
      inspected.infoError = failure(error);
    }
    self.postMessage(inspected);
    const exported = { type: 'exported' };
    try {
      const result = await library.exportGltfReport(bytes);
      exported.glb = result.glb;
      exported.gltfWarnings = result.warnings;
    } catch (error) {
      exported.gltfError = failure(error);
    }
    self.postMessage(exported, exported.glb ? [exported.glb.buffer] : []);
  } catch (error) {
    self.postMessage({ type: 'crashed', message: String(error?.message ?? error) });
  }
};
