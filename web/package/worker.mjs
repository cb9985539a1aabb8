// A compression worker of the package (bspconvert-worker.mjs beside bspconvert.mjs): deflates the
// chunks that the package's conversions offer it (web/module/deflate_worker.mjs) on an instance of
// the module that the package compiled, which it is given: in Node.js a worker thread, with its
// MessagePort and the module in workerData; in a browser a module worker, with the module in the
// first message.
import createBspconvertCore from 'bspconvert-core';
import { serveChunks } from '../module/deflate_worker.mjs';

function instantiate(wasmModule) {
  return new Promise((resolve, reject) => {
    createBspconvertCore({
      locateFile: (file) => file, // the module is given: nothing is looked for
      instantiateWasm(imports, receiveInstance) {
        WebAssembly.instantiate(wasmModule, imports).then((instance) => receiveInstance(instance, wasmModule), reject);
        return {};
      },
    }).then(resolve, reject);
  });
}

if (typeof process === 'object' && process.versions?.node) {
  const { workerData } = await import(/* webpackIgnore: true */ 'node:worker_threads');
  const { port, wasmModule } = workerData;
  serveChunks(instantiate(wasmModule), (onMessage) => port.on('message', onMessage),
              (message, transfer) => port.postMessage(message, transfer));
} else {
  let listener = null;
  self.onmessage = ({ data }) => {
    if (listener) {
      listener(data);
      return;
    }
    serveChunks(instantiate(data.wasmModule), (onMessage) => {
      listener = onMessage;
    }, (message, transfer) => self.postMessage(message, transfer));
  };
}
