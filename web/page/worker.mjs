// One conversion of the page, in a worker of its own so that the page never waits: the file's
// bytes are converted, inspected and exported here, and the results go back to the page. The
// page sends the module's WebAssembly bytes with the file (a page opened from the disk can fetch
// nothing, so the bytes travel inside its script).
import createBspconvertCore from 'bspconvert-core';
import { createLibrary } from '../module/library.mjs';

function failure(error) {
  if (typeof error?.kind === 'string') return { kind: error.kind, message: error.message };
  throw error;
}

self.onmessage = async ({ data: { wasm, file, name } }) => {
  const library = createLibrary(() => createBspconvertCore({ wasmBinary: wasm, locateFile: (path) => path }));
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const result = { type: 'done', names: await library.outputNames(name) };
    const transfer = [];
    try {
      const converted = await library.convert(bytes, {
        onProgress: (progress) => self.postMessage({ type: 'progress', ...progress }),
      });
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
