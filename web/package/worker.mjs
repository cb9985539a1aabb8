// A compression worker of the package (bspconvert-worker.mjs beside bspconvert.mjs): deflates the
// chunks that the package's conversions offer it (web/module/deflate_worker.mjs) on an instance of
// the module that the package compiled, which it is given: in Node.js a worker thread, with its
// MessagePort and the module in workerData; in a browser a module worker, with the module in the
// first message.
import createBspconvertCore from 'bspconvert-core';
import { instantiateCompiled } from '../module/instantiate.mjs';
import { serveChunks } from '../module/deflate_worker.mjs';

const instantiate = (wasmModule) => instantiateCompiled(createBspconvertCore, wasmModule);

if (typeof process === 'object' && process.versions?.node) {
  const { workerData } = await import(/* webpackIgnore: true */ 'node:worker_threads');
  const { port, wasmModule } = workerData;
  serveChunks(instantiate(wasmModule))((onMessage) => port.on('message', onMessage),
                                      (message, transfer) => port.postMessage(message, transfer));
} else {
  let listener = null;
  self.onmessage = ({ data }) => {
    if (listener) {
      listener(data);
      return;
    }
    serveChunks(instantiate(data.wasmModule))((onMessage) => {
      listener = onMessage;
    }, (message, transfer) => self.postMessage(message, transfer));
  };
}
