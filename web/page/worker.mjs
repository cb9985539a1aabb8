// One conversion of the page, in a worker of its own so that the page never waits: the file's
// bytes are converted, inspected and exported here, and the results go back to the page; or one
// edited .glb put back into a converted row's input (type 'import'), and the edited world
// inspected and exported for the 3D view. The
// page sends the module's WebAssembly bytes with the file (a page opened from the disk can fetch
// nothing, so the bytes travel inside its script).
import createBspconvertCore from 'bspconvert-core';
import { createLibrary } from '../module/library.mjs';

function failure(error) {
  if (typeof error?.kind === 'string') return { kind: error.kind, message: error.message };
  throw error;
}

const progress = (told) => self.postMessage({ type: 'progress', ...told });

async function putBack(library, { file, glb, name }) {
  const [bytes, glbBytes] = await Promise.all([file, glb].map(async (blob) => new Uint8Array(await blob.arrayBuffer())));
  const result = { type: 'imported', names: await library.outputNames(name) };
  const transfer = [];
  try {
    const imported = await library.importGltf(bytes, glbBytes, { onProgress: progress });
    result.output = imported.output;
    result.warnings = imported.warnings;
    result.replacedBlocks = imported.replacedBlocks;
    self.postMessage({ type: 'progress', stage: 'inspecting', percent: 100 });
    result.info = await library.inspect(imported.output);
    result.glb = (await library.exportGltfReport(imported.output)).glb;
    transfer.push(result.output.buffer, result.glb.buffer);
  } catch (error) {
    result.error = failure(error);
  }
  self.postMessage(result, transfer);
}

self.onmessage = async ({ data }) => {
  const { wasm, file, name } = data;
  const library = createLibrary(() => createBspconvertCore({ wasmBinary: wasm, locateFile: (path) => path }));
  try {
    if (data.type === 'import') {
      await putBack(library, data);
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const result = { type: 'done', names: await library.outputNames(name) };
    const transfer = [];
    try {
      const converted = await library.convert(bytes, { onProgress: progress });
      result.output = converted.output;
      result.warnings = converted.warnings;
      transfer.push(converted.output.buffer);
    } catch (error) {
      result.error = failure(error);
    }
    self.postMessage({ type: 'progress', stage: 'inspecting', percent: 100 });
    try {
      result.info = await library.inspect(bytes);
    } catch (error) {
      result.infoError = failure(error);
    }
    try {
      const exported = await library.exportGltfReport(bytes);
      result.glb = exported.glb;
      result.gltfWarnings = exported.warnings;
      transfer.push(exported.glb.buffer);
    } catch (error) {
      result.gltfError = failure(error);
    }
    self.postMessage(result, transfer);
  } catch (error) {
    self.postMessage({ type: 'crashed', message: String(error?.message ?? error) });
  }
};
