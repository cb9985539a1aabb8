// One conversion of the page, in a worker of its own so that the page never waits: the file's
// bytes are converted, inspected and exported here, and each result goes back to the page as soon
// as it is ready ('converted', then 'inspected', then 'exported', the last message), so that the
// converted world can be saved while its geometry is still read; or one edited .glb put back into
// a converted row's input (type 'import'), the edited world offered at once and then inspected and
// exported for the 3D view. The page sends the module, which it compiled once from the bytes inside
// its script (a page opened from the disk can fetch nothing), with the file.
//
// A conversion is compressed on the page's compression workers (compressors.mjs), reached through
// the ports that come with the file, one per worker; a worker of this same script is such a
// compression worker once told so (type 'deflate', with the module the page compiled), and then
// serves the conversions whose ports it is given (type 'port', web/module/deflate_worker.mjs).
import createBspconvertCore from 'bspconvert-core';
import { instantiateCompiled } from '../module/instantiate.mjs';
import { serveChunks } from '../module/deflate_worker.mjs';
import { createLibrary } from '../module/library.mjs';

const instantiate = (wasmModule) => instantiateCompiled(createBspconvertCore, wasmModule);

// The channel (deflate_pool.mjs) to the compression worker behind `port`. The page tells this
// worker when that compression worker stops (type 'compressor-stopped'), as `stopped[index]`.
function compressionChannel(port, index, stopped) {
  return {
    post: (message, transfer) => port.postMessage(message, transfer),
    poll: () => undefined,
    listen(onMessage, onFailure) {
      port.onmessage = ({ data }) => onMessage(data);
      stopped[index] = onFailure;
    },
    hold() {},
    close: () => port.close(),
  };
}

// This worker as a compression worker: the conversions' ports (by the page's id for each, so that
// the page can have one closed once its conversion has ended), served on one module.
let serve = null;
const served = new Map();

function failure(error) {
  if (typeof error?.kind === 'string') return { kind: error.kind, message: error.message };
  throw error;
}

const progress = (told) => self.postMessage({ type: 'progress', ...told });

// The edited world is offered as soon as it is made ('imported', a copy, since the worker reads it
// again), then inspected and exported for the 3D view ('imported-view').
async function putBack(library, { file, glb, name }) {
  const [bytes, glbBytes] = await Promise.all([file, glb].map(async (blob) => new Uint8Array(await blob.arrayBuffer())));
  const names = await library.outputNames(name);
  let imported;
  try {
    imported = await library.importGltf(bytes, glbBytes, { onProgress: progress });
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

// The compression workers' failures, by port, for the conversion that runs here: told to the
// port's channel once the conversion has one, else remembered, so that a worker that stopped
// before the conversion reached it is never given a chunk.
const stopped = [];
const stoppedEarly = new Set();

self.onmessage = async ({ data }) => {
  if (data.type === 'deflate') {
    serve = serveChunks(instantiate(data.wasmModule));
    return;
  }
  if (data.type === 'port') {
    const { port, id } = data;
    served.set(id, port);
    serve((onMessage) => {
      port.onmessage = ({ data: chunk }) => onMessage(chunk);
    }, (message, transfer) => port.postMessage(message, transfer));
    return;
  }
  if (data.type === 'unport') {
    served.get(data.id)?.close();
    served.delete(data.id);
    return;
  }
  if (data.type === 'compressor-stopped') {
    if (stopped[data.index]) stopped[data.index](new Error(data.message));
    else stoppedEarly.add(data.index);
    return;
  }
  const { wasmModule, ports, file, name } = data;
  // Each conversion takes every port it is given (as many workers as the page has: its default),
  // but those of workers that stopped before it reached them.
  let next = 0;
  const library = createLibrary(() => instantiate(wasmModule), {
    startWorker: () => {
      while (next < ports.length && stoppedEarly.has(next)) ++next;
      if (next >= ports.length) throw new Error('no more compression workers');
      const index = next++;
      return compressionChannel(ports[index], index, stopped);
    },
    defaultThreads: () => ports.length,
  });
  try {
    if (data.type === 'import') {
      await putBack(library, data);
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const converted = { type: 'converted', names: await library.outputNames(name) };
    try {
      const result = await library.convert(bytes, { onProgress: progress });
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
